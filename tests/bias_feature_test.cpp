#include "common/bias_feature.h"

#include "common/data_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace forest;

namespace {

using Pairs = std::vector<std::pair<uint32_t, double>>;

Pairs pairsOf(const simple_sparse_vector& x) {
  Pairs pairs;
  for (const IndexValuePair& p : x) pairs.emplace_back(p.index, p.value);
  return pairs;
}

TEST(BiasFeatureTest, AppendsTheConstantFeatureAtTheIndex) {
  simple_sparse_vector x;
  x.push_back(0, 3.0);
  x.push_back(4, -1.0);
  EXPECT_EQ(x.squaredNorm(), 10.0);  // the cached norm must not survive the append
  BiasFeature(5, 0.5).appendTo(&x);
  const Pairs expected = {{0, 3.0}, {4, -1.0}, {5, 0.5}};
  EXPECT_EQ(pairsOf(x), expected);
  EXPECT_EQ(x.squaredNorm(), 10.25);

  simple_sparse_vector empty;
  BiasFeature(5, 2.0).appendTo(&empty);
  EXPECT_EQ(pairsOf(empty), (Pairs{{5, 2.0}}));
}

TEST(BiasFeatureTest, FeaturesAtOrAboveTheIndexGiveWay) {
  // Features beyond the dimension training sized its model for would otherwise sit at or after the
  // bias index and break the ascending order.
  simple_sparse_vector x;
  x.push_back(1, 1.0);
  x.push_back(3, 2.0);
  x.push_back(9, 4.0);
  BiasFeature(3, 1.0).appendTo(&x);
  EXPECT_EQ(pairsOf(x), (Pairs{{1, 1.0}, {3, 1.0}}));
  EXPECT_EQ(x.squaredNorm(), 2.0);
}

TEST(BiasFeatureTest, ValuesAtOrBelowZeroMeanNoBias) {
  for (double value : {0.0, -1.0, std::nan("")}) {
    BiasFeature bias(2, value);
    EXPECT_FALSE(bias.enabled()) << value;
    simple_sparse_vector x;
    x.push_back(7, 1.0);
    bias.appendTo(&x);
    EXPECT_EQ(pairsOf(x), (Pairs{{7, 1.0}})) << value;
  }
  EXPECT_FALSE(BiasFeature().enabled());
  EXPECT_TRUE(BiasFeature(0, 1e-300).enabled());
}

TEST(BiasFeatureTest, AppendsToAnInstancesFeatures) {
  Instance x;
  x.features->push_back(0, 1.0);
  BiasFeature(1, 3.0).appendTo(&x);
  EXPECT_EQ(pairsOf(*x.features), (Pairs{{0, 1.0}, {1, 3.0}}));
}

TEST(BiasFeatureTest, ADataLineParsedWithRoomTakesTheFeatureInPlace) {
  // Growing every instance of a data file after reading would scatter the data over new storage.
  const std::string line = "1 2:0.5 4:1";
  simple_sparse_vector x;
  int label = 0;
  std::string reason;
  ASSERT_TRUE(parseDataLine(line.data(), line.data() + line.size(), &label, &x, &reason, 1));
  const IndexValuePair* storage = x.begin();
  BiasFeature(5, 1.0).appendTo(&x);
  EXPECT_EQ(x.begin(), storage);
  EXPECT_EQ(pairsOf(x), (Pairs{{2, 0.5}, {4, 1.0}, {5, 1.0}}));
}

}  // namespace
