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

TEST(ScorerTest, ScoresAllModelsInOnePassChunkByChunk) {
  TempDir dir;
  std::string text;
  for (int k = 0; k < 2500; ++k) text += (k % 4 == 0 ? "-1" : "1") + std::string(" 0:1\n");
  writeFile(dir.file("test"), text);
  DataLoader test(dir.file("test"));
  auto positive = oneFeatureModel(1, 1.0);
  auto negative = oneFeatureModel(1, -1.0);
  auto other = oneFeatureModel(-1, 1.0);
  std::vector<std::size_t> chunkSizes;
  std::vector<int> firstLabels;
  TestScores scores;
  RandomGenerator random;
  const Status status = scoreTestFile(
      &test, {positive.get(), negative.get(), other.get()},
      [&](const std::vector<int>& labels, const std::vector<std::vector<double>>& values) {
        chunkSizes.push_back(labels.size());
        firstLabels.push_back(labels.front());
        EXPECT_EQ(values.size(), 3u);
        EXPECT_EQ(values[1].size(), labels.size());
        EXPECT_EQ(values[1][0], -1.0);
        return Status::ok();
      },
      random, 1, &scores);
  ASSERT_TRUE(status.isOk()) << status.message();
  EXPECT_EQ(chunkSizes, (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_EQ(firstLabels, (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(scores.instancesScored, 2500);
  EXPECT_EQ(scores.errors, (std::vector<int>{625, 1875, 1875}));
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

TEST(ScorerTest, ObserverAndReaderErrorsStopThePass) {
  TempDir dir;
  writeFile(dir.file("test"), std::string(1500, '\n') + "1 0:x\n");
  auto model = oneFeatureModel(1, 1.0);
  TestScores scores;
  RandomGenerator random;
  DataLoader malformed(dir.file("test"));
  EXPECT_EQ(scoreTestFile(&malformed, {model.get()}, nullptr, random, 1, &scores).message(),
            dir.file("test") + ":1501: feature \"0:x\" has no readable value");
  EXPECT_EQ(scores.instancesScored, 1000);

  DataLoader again(dir.file("test"));
  int calls = 0;
  const Status stopped = scoreTestFile(
      &again, {model.get()},
      [&](const std::vector<int>&, const std::vector<std::vector<double>>&) {
        ++calls;
        return Status::error("disk full");
      },
      random, 1, &scores);
  EXPECT_EQ(stopped.message(), "disk full");
  EXPECT_EQ(calls, 1);
}

}  // namespace
