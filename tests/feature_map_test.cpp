/*
 * Tests the renumbering of sparse feature indices to a dense range starting at 0, from the
 * decision whether it pays to its use on training data. Distinct indices are collected, ascending
 * and without duplicates, and a map built from them translates both ways. Training data is
 * renumbered only if its indices are sparse enough; otherwise it has no map and keeps its
 * dimension.
 */
#include "common/feature_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/test_support.h"
#include "train/training_data.h"

using namespace forest;

namespace {

using namespace testing_support;

// Instances owning features of the given indices (value 1 each).
struct Instances {
  explicit Instances(const std::vector<std::vector<uint32_t>>& rows) {
    // An empty row still becomes an instance, one without features.
    for (const auto& row : rows) {
      auto* x = new Instance();
      for (uint32_t index : row) x->features->push_back(index, 1.0);
      owned.items().push_back(x);
    }
  }
  OwnedInstances<std::deque<Instance*>> owned;
};

TEST(FeatureMapTest, RenumbersOnlyWhenTheDenseRangeTakesAQuarterOfTheIndicesOrLess) {
  const struct {
    uint64_t distinct;
    uint64_t dimension;
    bool pays;
  } cases[] = {
      {25, 100, true},   // exactly a quarter
      {26, 100, false},  // more
      {13, 14, false},   // dense data: nothing changes
      {0, 1, false},     // no feature occurs: nothing to renumber
      {5000000, 2147483647, true},
  };
  for (const auto& c : cases) {
    // It pays when 4 * distinct is at most the dimension and distinct is not 0: 4 * 25 = 100
    // passes, 4 * 26 = 104 does not.
    EXPECT_EQ(featureMapPays(c.distinct, c.dimension), c.pays)
        << c.distinct << " of " << c.dimension;
  }
}

TEST(FeatureMapTest, MapsBothWaysAndContinuesPastTheOriginalRange) {
  const std::vector<uint32_t> originals = {3, 17, 18, 1000, 2147483645};
  const FeatureMap map(originals, 2147483646);
  ASSERT_EQ(map.denseSize(), 5u);
  for (uint32_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(map.original(i), originals[i]);
    EXPECT_EQ(map.dense(originals[i]), i);
  }
  // The bias feature after the data's features.
  EXPECT_EQ(map.original(5), 2147483646u);
  // Dense numbers from denseSize() on continue at the original dimension: 6 maps to 2147483646 +
  // (6 - 5).
  EXPECT_EQ(map.original(6), 2147483647u);
  // Mostly neighbours of mapped indices, where a lookup off by one would show. The dimension
  // itself is absent too: the continuation past the range works only from dense to original.
  for (uint32_t absent : {0u, 4u, 16u, 19u, 999u, 2147483644u, 2147483646u, 4294967295u})
    EXPECT_EQ(map.dense(absent), FeatureMap::kAbsent) << absent;
}

TEST(FeatureMapTest, LooksUpEveryIndexOfALargeRandomMap) {
  std::mt19937 random(5);
  std::vector<uint32_t> originals(100000);
  for (uint32_t& j : originals) j = random() % 2147483646u;
  // The map takes its indices ascending and distinct, and the random draws are neither.
  std::sort(originals.begin(), originals.end());
  originals.erase(std::unique(originals.begin(), originals.end()), originals.end());
  const FeatureMap map(originals, 2147483646);
  for (uint32_t i = 0; i < map.denseSize(); ++i) ASSERT_EQ(map.dense(originals[i]), i);
  // Nearly all these draws are absent, as about 100000 of 2147483646 indices are mapped; the loop
  // above covers the present ones.
  for (int k = 0; k < 100000; ++k) {
    const uint32_t j = random() % 2147483646u;
    const bool in = std::binary_search(originals.begin(), originals.end(), j);
    ASSERT_EQ(map.dense(j) != FeatureMap::kAbsent, in) << j;
  }
}

TEST(FeatureMapTest, RenumberKeepsTheOrderAndNamesAnAbsentIndex) {
  const FeatureMap map({5, 9, 70}, 71);
  simple_sparse_vector x;
  x.push_back(5, 0.5);
  x.push_back(70, -2.0);
  uint32_t absent = 0;
  ASSERT_TRUE(map.renumber(&x, &absent));
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x.pairs()[0].index, 0u);
  // 70 is the third mapped index, hence 2; the absent 9 in between leaves a gap in the dense
  // numbers.
  EXPECT_EQ(x.pairs()[1].index, 2u);
  EXPECT_EQ(x.pairs()[1].value, -2.0);
  // 0.5 squared plus 2 squared: renumbering leaves the norm as it was.
  EXPECT_DOUBLE_EQ(x.squaredNorm(), 4.25);
  simple_sparse_vector y;
  y.push_back(6, 1.0);
  EXPECT_FALSE(map.renumber(&y, &absent));
  EXPECT_EQ(absent, 6u);
}

// The bit set (few indices below the dimension) and the sorted list (few features) give the same.
TEST(FeatureMapTest, DistinctIndicesAreTheSameByEitherWayOfCounting) {
  const Instances data({{1, 7, 64}, {7, 65}, {}, {1, 200}});
  std::vector<uint32_t> byBits;
  ASSERT_TRUE(distinctFeatureIndices(data.owned.items(), 201, &byBits));
  std::vector<uint32_t> byList;
  ASSERT_TRUE(distinctFeatureIndices(data.owned.items(), 2147483647, &byList));
  const std::vector<uint32_t> expected = {1, 7, 64, 65, 200};
  EXPECT_EQ(byBits, expected);
  EXPECT_EQ(byList, expected);
  // The last argument caps the count: five distinct indices exceed 4, so both ways must report
  // false.
  EXPECT_FALSE(distinctFeatureIndices(data.owned.items(), 201, &byBits, 4));
  EXPECT_FALSE(distinctFeatureIndices(data.owned.items(), 2147483647, &byList, 4));
}

TEST(FeatureMapTest, UnionIsTheSameInAnyOrder) {
  std::mt19937 random(3);
  std::vector<std::vector<uint32_t>> sets(50);
  for (auto& set : sets) {
    // The sets are unsorted and repeat indices, within themselves and between each other: 250000
    // draws from 300000 values.
    for (int k = 0; k < 5000; ++k) set.push_back(random() % 300000);
  }
  std::vector<uint32_t> expected;
  for (const auto& set : sets) expected.insert(expected.end(), set.begin(), set.end());
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  FeatureIndexUnion forward;
  for (const auto& set : sets) forward.add(set);
  FeatureIndexUnion backward;
  // Adds the sets in reverse and index by index, so this also compares the single-index add with
  // the one taking a whole set.
  for (auto set = sets.rbegin(); set != sets.rend(); ++set) {
    for (uint32_t index : *set) backward.add(index);
  }
  EXPECT_EQ(forward.indices(), expected);
  EXPECT_EQ(backward.indices(), expected);
}

TEST(FeatureMapTest, TrainingDataWithDenseIndicesStaysAsRead) {
  TrainingData data;
  ASSERT_TRUE(data.read(dataPath("manpages.train")).isOk());
  const int dimension = data.dimension();
  data.renumberFeatures();
  // No map means that the instances still carry their original indices.
  EXPECT_EQ(data.featureMap(), nullptr);
  EXPECT_EQ(data.dimension(), dimension);
}

TEST(FeatureMapTest, TrainingDataWithSparseIndicesIsRenumbered) {
  TempDir dir;
  // Two distinct indices, 5 and 2000000000, in a dimension of 2000000001 (the largest index plus
  // one) are far below a quarter, so they become 0 and 1.
  writeFile(dir.file("wide.txt"), "1 5:1 2000000000:2\n-1 5:3\n");
  TrainingData data;
  ASSERT_TRUE(data.read(dir.file("wide.txt")).isOk());
  data.renumberFeatures();
  ASSERT_NE(data.featureMap(), nullptr);
  EXPECT_EQ(data.dimension(), 2);
  EXPECT_EQ(data.featureMap()->originalDimension(), 2000000001u);
  const auto& first = data.instances()[0]->features->pairs();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].index, 0u);
  EXPECT_EQ(first[1].index, 1u);
  EXPECT_EQ(first[1].value, 2.0);
}

}  // namespace
