/*
 * Checks that splitting labels into folds spreads each class evenly and repeats under an equal
 * seed, and that the mean and standard deviation helpers match hand-computed values.
 */
#include "train/cross_validation.h"

#include <gtest/gtest.h>

#include <memory>

using namespace forest;

namespace {

TEST(CrossValidationTest, FoldsAreStratifiedBalancedAndSeeded) {
  std::vector<int> labels;
  for (int i = 0; i < 23; ++i) labels.push_back(i < 15 ? 1 : -1);
  RandomGenerator first(3);
  RandomGenerator second(3);
  const std::vector<int> folds = stratifiedFolds(labels, 4, first);
  EXPECT_EQ(stratifiedFolds(labels, 4, second), folds);
  // 8 negatives and 15 positives, dealt in turn: 2 negatives in every fold, 4, 4, 4 and 3
  // positives.
  int counts[4][2] = {};
  for (std::size_t i = 0; i < folds.size(); ++i) ++counts[folds[i]][i < 15 ? 1 : 0];
  const int expected[4][2] = {{2, 4}, {2, 4}, {2, 4}, {2, 3}};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(counts[f][0], expected[f][0]) << f;
    EXPECT_EQ(counts[f][1], expected[f][1]) << f;
  }
  EXPECT_DOUBLE_EQ(mean({0.5, 0.7, 0.9}), 0.7);
  // Both values lie 0.2 from their mean 0.7, so the expected 0.2 means dividing by n; dividing by
  // n - 1 would give about 0.283.
  EXPECT_DOUBLE_EQ(standardDeviation({0.5, 0.9}), 0.2);
}

}  // namespace
