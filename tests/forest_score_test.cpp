// End-to-end runs of forestScore on real and written test files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/random.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class ForestScoreTest : public ::testing::Test {
 protected:
  RunResult score(const std::string& test, const std::string& model) {
    return run(programPath("forestScore"), {test, model, predictions()});
  }
  std::string predictions() const { return dir.file("predictions"); }
  // A one-feature model for class classId whose decision value is weight times feature 1.
  std::string model(int classId, double weight) {
    const std::string path = dir.file("model" + std::to_string(classId));
    writeFile(path, "class: " + std::to_string(classId) + "\n2\n1:" + std::to_string(weight) + " \n");
    return path;
  }
  // n lines "label 1:value".
  std::string testFile(const std::vector<std::pair<int, double>>& rows, const std::string& name = "test") {
    std::string text;
    for (const auto& [label, value] : rows) text += std::to_string(label) + " 1:" + std::to_string(value) + "\n";
    writeFile(dir.file(name), text);
    return dir.file(name);
  }

  TempDir dir;
};

TEST_F(ForestScoreTest, ScoresHeartScaleWithTheDemoModel) {
  const RunResult result = score(dataPath("heart_scale.test"), sourcePath("demo/heart_scale.model"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "0/1 error_rate= 0.185185\naccuracy= 0.814815\n");
  EXPECT_EQ(result.err, "");
  // Every prediction line is a sign, and the lines that disagree with the labels are the errors.
  const std::vector<std::string> predicted = lines(readFile(predictions()));
  const std::vector<std::string> data = lines(readFile(dataPath("heart_scale.test")));
  ASSERT_EQ(predicted.size(), data.size());
  int errors = 0;
  for (std::size_t k = 0; k < data.size(); ++k) {
    ASSERT_TRUE(predicted[k] == "1" || predicted[k] == "-1") << predicted[k];
    const bool positive = data[k].rfind("+1", 0) == 0;
    if ((predicted[k] == "1") != positive) ++errors;
  }
  EXPECT_EQ(errors, 10);
}

TEST_F(ForestScoreTest, ReportsErrorRateAndAccuracy) {
  std::vector<std::pair<int, double>> rows;
  for (int k = 0; k < 1000; ++k) rows.push_back({k < 25 ? -1 : 1, 0.5});
  const RunResult result = score(testFile(rows), model(1, 2.0));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "0/1 error_rate= 0.025\naccuracy= 0.975\n");
}

TEST_F(ForestScoreTest, OtherLabelsAreNegativeWhateverTheirValue) {
  // Class 3, decision value positive for feature values above 0.
  const RunResult result =
      score(testFile({{3, 1}, {3, 1}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}, {3, -1}, {7, -1}, {1, -1}, {-1, -1}}),
            model(3, 1.0));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "0/1 error_rate= 0.3\naccuracy= 0.7\n");
  EXPECT_EQ(readFile(predictions()), "1\n1\n-1\n-1\n1\n1\n-1\n-1\n-1\n-1\n");
}

TEST_F(ForestScoreTest, TenInstancesAreEnoughNineAreNot) {
  const RunResult ten = score(testFile(std::vector<std::pair<int, double>>(10, {1, 1})), model(1, 1.0));
  EXPECT_EQ(ten.exitCode, 0);
  EXPECT_EQ(ten.out, "0/1 error_rate= 0\naccuracy= 1\n");

  const RunResult nine = score(testFile(std::vector<std::pair<int, double>>(9, {1, 1})), model(1, 1.0));
  EXPECT_EQ(nine.exitCode, 1);
  EXPECT_EQ(nine.out, "");
  EXPECT_EQ(nine.err, "Wrong test file\n");
  EXPECT_EQ(readFile(predictions()), "1\n1\n1\n1\n1\n1\n1\n1\n1\n");

  const RunResult missing = score(dir.file("absent"), model(1, 1.0));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "Wrong test file\n");
  EXPECT_EQ(readFile(predictions()), "");
}

TEST_F(ForestScoreTest, CommentsEmptyLinesAndTies) {
  // Empty lines are instances of label 0 without features: decision value 0, prediction line 0,
  // and an error decided by the unseeded random generator.
  std::string text = "# header\n";
  for (int k = 0; k < 10; ++k) text += k % 2 ? "1 1:1\n#c\n" : "\n";
  writeFile(dir.file("test"), text);
  const RunResult result = score(dir.file("test"), model(1, 1.0));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(predictions()), "0\n1\n0\n1\n0\n1\n0\n1\n0\n1\n");
  RandomGenerator unseeded;  // forestScore's generator, never seeded
  int errors = 0;
  for (int k = 0; k < 5; ++k) errors += unseeded() % 2 == 1 ? 0 : 1;  // odd: -1, the true sign of label 0
  std::ostringstream expected;
  expected << "0/1 error_rate= " << errors / 10.0 << "\naccuracy= " << 1 - errors / 10.0 << "\n";
  EXPECT_EQ(result.out, expected.str());
  EXPECT_EQ(score(dir.file("test"), model(1, 1.0)).out, expected.str());
}

TEST_F(ForestScoreTest, LargeFilesAreScoredInOrder) {
  std::vector<std::pair<int, double>> rows;
  std::string expected;
  for (int k = 0; k < 2500; ++k) {
    const bool positive = (k * 7) % 3 == 0;
    rows.push_back({1, positive ? 1.0 : -1.0});
    expected += positive ? "1\n" : "-1\n";
  }
  const RunResult result = score(testFile(rows), model(1, 1.0));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(predictions()), expected);
}

TEST_F(ForestScoreTest, FailuresEndWithStatusOneAndTheirMessage) {
  const std::string test = testFile(std::vector<std::pair<int, double>>(12, {1, 1}));
  const RunResult usage = run(programPath("forestScore"), {test, model(1, 1)});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_EQ(usage.err, "Usage: ./forestScore test_file model_file prediction_output\n");
  // forestScore has no options: anything that looks like one before the files is refused.
  const RunResult option = run(programPath("forestScore"), {"-o", test, model(1, 1), predictions()});
  EXPECT_EQ(option.exitCode, 1);
  EXPECT_EQ(option.err, "unknown option: -o\nUsage: ./forestScore test_file model_file prediction_output\n");
  EXPECT_FALSE(std::filesystem::exists(predictions()));

  const RunResult noModel = score(test, dir.file("absent.model"));
  EXPECT_EQ(noModel.exitCode, 1);
  EXPECT_EQ(noModel.err, "read model fails\n");
  EXPECT_FALSE(std::filesystem::exists(predictions()));

  writeFile(dir.file("bad.model"), "class: 1\n2\n5:1 \n");
  const RunResult badModel = score(test, dir.file("bad.model"));
  EXPECT_EQ(badModel.exitCode, 1);
  EXPECT_EQ(badModel.err, dir.file("bad.model") + ": weight index 5 is not below the dimension 2\n");

  const std::string unwritable = dir.file("no/such/dir/predictions");
  const RunResult noPredictions = run(programPath("forestScore"), {test, model(1, 1), unwritable});
  EXPECT_EQ(noPredictions.exitCode, 1);
  EXPECT_EQ(noPredictions.err, "cannot create " + unwritable + ": No such file or directory\n");
  EXPECT_EQ(noPredictions.out, "");

  writeFile(dir.file("malformed"), readFile(test) + "1 1:0.5 x\n");
  const RunResult malformed = score(dir.file("malformed"), model(1, 1));
  EXPECT_EQ(malformed.exitCode, 1);
  EXPECT_EQ(malformed.err, dir.file("malformed") + ":13: feature \"x\" is not index:value\n");
  EXPECT_EQ(malformed.out, "");
}

}  // namespace
