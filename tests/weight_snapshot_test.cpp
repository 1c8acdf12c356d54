#include "train/weight_snapshot.h"

#include <gtest/gtest.h>

#include <random>

using namespace forest;

namespace {

// Weights of dimension d where about one index in five holds a non-zero coefficient (some of them
// negative zeros), under a scale factor other than 1, as a model's weights are between two folds.
WeightVector sparseWeights(uint32_t d, std::mt19937* random) {
  WeightVector w(d);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  for (uint32_t i = 0; i < d; ++i) {
    const unsigned roll = (*random)() % 10;
    if (roll < 2) w.setWeight(i, value(*random));
    if (roll == 2) w.setWeight(i, -0.0);
  }
  w.scale(0.37);
  return w;
}

TEST(WeightSnapshotTest, HoldsTheEffectiveWeightsAndGivesTheSameProductsBitForBit) {
  std::mt19937 random(11);
  // Dimensions on both sides of a word of 64 indices, and none at all.
  for (uint32_t d : {0u, 1u, 63u, 64u, 65u, 1000u}) {
    const WeightVector w = sparseWeights(d, &random);
    const WeightSnapshot s(w);
    EXPECT_EQ(s.dimension(), d);
    std::size_t nonZeros = 0;
    for (uint32_t i = 0; i < d + 70; ++i) {
      const double expected = i < d ? w.weight(i) : 0.0;
      EXPECT_EQ(s.weight(i), expected) << "d " << d << ", index " << i;
      if (expected != 0.0) ++nonZeros;
    }
    EXPECT_EQ(s.nonZeros(), nonZeros) << d;
    // Products with instances of many terms, some indices past the dimension: every rounding
    // must be the same as in the product with the weights themselves.
    for (int trial = 0; trial < 50; ++trial) {
      simple_sparse_vector x;
      for (uint32_t i = random() % 7; i < d + 70; i += 1 + random() % 7) {
        x.push_back(i, std::uniform_real_distribution<double>(-2.0, 2.0)(random));
      }
      EXPECT_EQ(x * s, x * w) << "d " << d << ", trial " << trial;
    }
  }
}

TEST(WeightSnapshotTest, KeepsTheWeightsOfItsMomentWhileTheVectorMovesOn) {
  WeightVector w(130);
  w.setWeight(3, 1.5);
  w.setWeight(129, -2.0);
  const WeightSnapshot s(w);
  w.setWeight(3, 0.0);
  w.setWeight(70, 4.0);
  w.scale(2.0);
  EXPECT_EQ(s.weight(3), 1.5);
  EXPECT_EQ(s.weight(70), 0.0);
  EXPECT_EQ(s.weight(129), -2.0);
  EXPECT_EQ(s.nonZeros(), 2u);
  simple_sparse_vector x;
  x.push_back(3, 2.0);
  x.push_back(70, 1.0);
  x.push_back(129, 0.5);
  EXPECT_EQ(x * s, 2.0);
}

}  // namespace
