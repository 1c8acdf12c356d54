// The bias feature end to end: forestScore and forestScoreTrace on model files with and without
// the bias line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::programPath;
using testing_support::readFile;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

// Label 1 exactly when feature 1 exceeds 0.5, so the boundary x1 = 0.5 misses the origin. Feature 2
// sits where a bias feature of dimension 2 would go and feature 7 beyond every model: a model with
// the bias ignores both.
const char kTestFile[] =
    "-1 1:0.1\n"
    "-1 1:0.2 7:3\n"
    "-1 1:0.3\n"
    "-1 1:0.4\n"
    "-1 1:0.45 2:-4\n"
    "1 1:0.6\n"
    "1 1:0.7\n"
    "1 1:0.8 7:-9\n"
    "1 1:0.9 2:5\n"
    "1 1:1\n"
    "-1 1:0.35\n"
    "1 1:0.55\n";

// Decision value x1 - 0.5 written as the weights of dimension 3 (data dimension 2 plus the bias
// feature at index 2) with a bias value of 1 or 2.
const char kBiasOne[] = "class: 1\n3\n1:1 2:-0.5 \nbias: 1\n";
const char kBiasTwo[] = "class: 1\n3\n1:1 2:-0.25 \nbias: 2\n";
// The same weights without the bias line: index 2 is an ordinary feature, x1 - 0.5 x2.
const char kNoBiasLine[] = "class: 1\n3\n1:1 2:-0.5 \n";

class BiasScoringTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir.file("test"), kTestFile); }
  RunResult score(const char* modelText) {
    writeFile(dir.file("model"), modelText);
    return run(programPath("forestScore"), {dir.file("test"), dir.file("model"), dir.file("predictions")});
  }
  TempDir dir;
};

TEST_F(BiasScoringTest, ForestScoreAddsTheBiasAndIgnoresUnseenFeatures) {
  for (const char* model : {kBiasOne, kBiasTwo}) {
    const RunResult result = score(model);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "0/1 error_rate= 0\naccuracy= 1\n") << model;
    EXPECT_EQ(readFile(dir.file("predictions")), "-1\n-1\n-1\n-1\n-1\n1\n1\n1\n1\n1\n-1\n1\n") << model;
  }
}

TEST_F(BiasScoringTest, ForestScoreReadsAFileWithoutTheBiasLineAsBefore) {
  // x1 - 0.5 x2: positive everywhere except on the line with 2:5 (0.9 - 2.5), so all six negatives
  // and that positive are errors.
  const RunResult result = score(kNoBiasLine);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "0/1 error_rate= 0.583333\naccuracy= 0.416667\n");
  EXPECT_EQ(readFile(dir.file("predictions")), "1\n1\n1\n1\n1\n1\n1\n1\n-1\n1\n1\n1\n");
}

TEST_F(BiasScoringTest, ForestScoreTraceScoresSnapshotsWithAndWithoutTheBiasLine) {
  writeFile(dir.file("1.000000"), kNoBiasLine);
  writeFile(dir.file("2.000000"), kBiasOne);
  writeFile(dir.file("3.000000"), kBiasTwo);
  const RunResult result = run(programPath("forestScoreTrace"),
                               {dir.file("test"), dir.file("3.000000"), dir.file("1.000000"), dir.file("2.000000")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "time error\n1 0.583333\n2 0\n3 0\n");
}

}  // namespace
