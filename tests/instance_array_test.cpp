/*
 * Checks that instances packed into one growing array read back exactly as they were appended, by
 * comparing its spans and norms with separate sparse vectors built from the same pairs. Spans are
 * first copied into plain index-value lists, which gtest can compare and print. The shared set of
 * three has an empty instance in the middle, so a wrong boundary would show up as pairs leaking
 * into a neighbour.
 */
#include "common/instance_array.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/sparse_vector.h"

using namespace forest;

namespace {

using Pairs = std::vector<std::pair<uint32_t, double>>;

Pairs pairsOf(FeatureSpan span) {
  Pairs pairs;
  for (const IndexValuePair& p : span) pairs.emplace_back(p.index, p.value);
  return pairs;
}
Pairs pairsOf(const simple_sparse_vector& x) { return pairsOf(x.span()); }

// Three instances, the middle one without features.
struct ThreeInstances {
  ThreeInstances() {
    first.push_back(0, 0.1);
    first.push_back(4, 0.7);
    first.push_back(9, -0.3);
    last.push_back(2, 1e-3);
    array.append(1, first.span());
    array.append(-1, simple_sparse_vector().span());
    array.append(3, last.span());
  }
  simple_sparse_vector first;
  simple_sparse_vector last;
  InstanceArray array;
};

TEST(InstanceArrayTest, ViewsGivePositionLabelPairsAndTheNormSummedInOrder) {
  ThreeInstances three;
  const InstanceArray& array = three.array;
  ASSERT_EQ(array.size(), 3);
  EXPECT_EQ(array.pairCount(), 4u);
  const InstanceView view = array.view(2);
  EXPECT_EQ(view.instanceId, 2);
  EXPECT_EQ(view.label, 3);
  EXPECT_EQ(pairsOf(view.features), pairsOf(three.last));
  EXPECT_EQ(pairsOf(array.features(0)), pairsOf(three.first));
  EXPECT_TRUE(array.features(1).empty());
  // Bit for bit the norm the instance's own vector caches, which the solvers used before.
  EXPECT_EQ(array.squaredNorm(0), three.first.squaredNorm());
  EXPECT_EQ(array.view(1).squaredNorm, 0.0);
}

TEST(InstanceArrayTest, AppendingToEachKeepsEveryStretchAndExtendsItsNorm) {
  ThreeInstances three;
  three.array.appendToEach(10, 0.5);
  three.first.push_back(10, 0.5);
  three.last.push_back(10, 0.5);
  simple_sparse_vector alone;
  alone.push_back(10, 0.5);
  const std::vector<simple_sparse_vector*> expected = {&three.first, &alone, &three.last};
  // The empty instance receives the pair as well, so the four pairs become 4 + 3 = 7, and its
  // stretch must equal the one-pair vector alone.
  EXPECT_EQ(three.array.pairCount(), 7u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pairsOf(three.array.features(i)), pairsOf(*expected[i]));
    EXPECT_EQ(three.array.squaredNorm(i), expected[i]->squaredNorm());
  }
}

TEST(InstanceArrayTest, GrowsPastManyReallocationsWithoutLosingPairs) {
  InstanceArray array;
  simple_sparse_vector x;
  for (uint32_t k = 0; k < 40; ++k) x.push_back(k, k * 0.25);
  for (int i = 0; i < 2000; ++i) array.append(i, x.span());
  // 2000 instances of 40 pairs make 80000; the first, a middle and the last are then compared,
  // since a faulty move to larger storage could damage any region.
  ASSERT_EQ(array.pairCount(), 80000u);
  for (int i : {0, 999, 1999}) {
    EXPECT_EQ(array.label(i), i);
    EXPECT_EQ(pairsOf(array.features(i)), pairsOf(x));
  }
}

}  // namespace
