#include "tools/scorer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/linear_svm.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

using testing_support::ScopedEnvironmentVariable;
using testing_support::TempDir;
using testing_support::writeFile;

// A model of one feature: decision value weight times feature 0.
std::unique_ptr<LinearSVM> oneFeatureModel(int classId, double weight) {
  auto model = std::make_unique<LinearSVM>(1, 10, classId);
  model->weights().setWeight(0, weight);
  return model;
}

TEST(ScorerTest, ErrorRule) {
  RandomGenerator random(5);
  EXPECT_TRUE(isScoreError(-0.5, 1, random));
  EXPECT_FALSE(isScoreError(0.5, 1, random));
  EXPECT_TRUE(isScoreError(2, -1, random));
  // A NaN predicts nothing: an error for either class, and it draws no random number.
  EXPECT_TRUE(isScoreError(std::nan(""), 1, random));
  EXPECT_TRUE(isScoreError(-std::nan(""), -1, random));
  RandomGenerator same(5);
  const int first = static_cast<int>(same());
  EXPECT_EQ(isScoreError(0.0, 1, random), first % 2 == 1);  // only the tie drew a number
}

// Every model scores every instance; the observer sees the chunks in file order, and the counts
// are the same for any number of threads (ties drawn from the generator in file order included).
TEST(ScorerTest, ScoresAllModelsInOnePassChunkByChunkWhateverTheThreads) {
  TempDir dir;
  std::string text;
  std::vector<int> labels;
  for (int k = 0; k < 2500; ++k) {
    labels.push_back(k % 4 == 0 ? -1 : 1);
    // Every seventh instance has no feature: a decision value of 0, a tie.
    text += std::to_string(labels.back()) + (k % 7 == 0 ? "\n" : " 0:1\n");
  }
  writeFile(dir.file("test"), text);
  auto positive = oneFeatureModel(1, 1.0);
  auto negative = oneFeatureModel(1, -1.0);
  auto other = oneFeatureModel(-1, 1.0);
  std::vector<int> firstErrors;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    DataLoader test(dir.file("test"));
    std::vector<int> seen;
    int chunks = 0;
    TestScores scores;
    RandomGenerator random;
    const Status status = scoreTestFile(
        &test, {positive.get(), negative.get(), other.get()},
        [&](const std::vector<int>& chunkLabels, const std::vector<std::vector<double>>& values) {
          ++chunks;
          seen.insert(seen.end(), chunkLabels.begin(), chunkLabels.end());
          EXPECT_EQ(values.size(), 3u);
          EXPECT_EQ(values[1].size(), chunkLabels.size());
          return Status::ok();
        },
        random, threads, &scores, 1000);
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_GT(chunks, 10);
    EXPECT_EQ(seen, labels);
    EXPECT_EQ(scores.instancesScored, 2500);
    if (firstErrors.empty()) firstErrors = scores.errors;
    EXPECT_EQ(scores.errors, firstErrors);
  }
}

// Finite weights and values can still give a NaN decision value: partial sums that overflow to
// infinities of both signs. Such an instance is misclassified for whichever class it has.
TEST(ScorerTest, ADecisionValueThatIsNotANumberIsAnError) {
  TempDir dir;
  std::string text;
  for (int k = 0; k < 10; ++k) text += (k % 2 == 0 ? "-1" : "1") + std::string(" 0:1e10 1:-1e10\n");
  writeFile(dir.file("test"), text);
  DataLoader test(dir.file("test"));
  LinearSVM model(2, 10, 1);
  model.weights().setWeight(0, 1e300);
  model.weights().setWeight(1, 1e300);
  TestScores scores;
  RandomGenerator random;
  ASSERT_TRUE(scoreTestFile(&test, {&model}, nullptr, random, 1, &scores).isOk());
  EXPECT_EQ(scores.errors, std::vector<int>{10});
}

// The first bad line of the file is the one reported, whatever the threads and wherever the
// chunks end: a malformed line, a line longer than the limit, the read error of a directory.
TEST(ScorerTest, TheFirstBadLineStopsThePassWhateverTheThreads) {
  TempDir dir;
  const std::string good = "1 0:1\n";
  std::string late;
  for (int k = 0; k < 300; ++k) late += good;
  const struct {
    std::string text;
    std::string error;  // after the file name
  } cases[] = {
      {late + "1 0:x\n" + late + "1 0:y\n", ":301: feature \"0:x\" has no readable value"},
      {late + "1 0:1 # a comment past the limit\n" + late + "1 0:y\n",
       ":301: line longer than 20 bytes"},
      {late + "1 0:y\n" + late + "1 0:1 # a comment past the limit\n",
       ":301: feature \"0:y\" has no readable value"},
      {late + "1 0:1 # a last line past the limit", ":301: line longer than 20 bytes"},
  };
  auto model = oneFeatureModel(1, 1.0);
  for (const auto& c : cases) {
    writeFile(dir.file("test"), c.text);
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(c.error + " on threads " + std::to_string(threads));
      TestScores scores;
      RandomGenerator random;
      DataLoader test(dir.file("test"), 20);
      EXPECT_EQ(
          scoreTestFile(&test, {model.get()}, nullptr, random, threads, &scores, 64).message(),
          dir.file("test") + c.error);
      EXPECT_GT(scores.instancesScored, 200);
      EXPECT_LE(scores.instancesScored, 300);
    }
  }
  TestScores scores;
  RandomGenerator random;
  DataLoader directory(dir.path().string());
  EXPECT_EQ(scoreTestFile(&directory, {model.get()}, nullptr, random, 4, &scores)
                .message()
                .rfind("cannot read " + dir.path().string() + ": ", 0),
            0u);
}

TEST(ScorerTest, ObserverErrorsStopThePass) {
  TempDir dir;
  writeFile(dir.file("test"), std::string(1500, '\n'));
  auto model = oneFeatureModel(1, 1.0);
  TestScores scores;
  RandomGenerator random;
  DataLoader test(dir.file("test"));
  int calls = 0;
  const Status stopped = scoreTestFile(
      &test, {model.get()},
      [&](const std::vector<int>&, const std::vector<std::vector<double>>&) {
        ++calls;
        return Status::error("disk full");
      },
      random, 4, &scores, 100);
  EXPECT_EQ(stopped.message(), "disk full");
  EXPECT_EQ(calls, 1);
}

}  // namespace
