#include "model/compact_weights.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <sstream>
#include <string>

#include "common/weight_vector.h"

using namespace forest;

namespace {

// Whether the address space has room for dense weights of dimension, with as much again to spare:
// the widest cases need more than a suite run under an address-space limit may have.
bool roomForDenseWeights(double dimension) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return dimension * sizeof(double) < static_cast<double>(limit.rlim_cur) / 2;
}

// Both readings of one weight section.
struct BothForms {
  std::unique_ptr<WeightVector> dense;
  std::unique_ptr<CompactWeights> compact;
};

BothForms readBoth(const std::string& text) {
  BothForms both;
  std::istringstream forDense(text);
  std::istringstream forCompact(text);
  EXPECT_TRUE(WeightVector::read(forDense, "m", &both.dense).isOk()) << text;
  EXPECT_TRUE(CompactWeights::read(forCompact, "m", &both.compact).isOk()) << text;
  return both;
}

simple_sparse_vector features(std::initializer_list<IndexValuePair> pairs) {
  simple_sparse_vector x;
  for (const IndexValuePair& p : pairs) x.push_back(p.index, p.value);
  return x;
}

// Dense or compact, the weights and every product below any limit are the dense weights', bit for
// bit: explicit zeros and negative zeros add nothing, and indices at or above the dimension or the
// limit are left out.
TEST(CompactWeightsTest, ProductsAreTheDenseOnesBitForBit) {
  const struct {
    std::string text;
    bool dense;
  } cases[] = {
      {"5\n0:0.5 2:-1.25 4:3 \n", true},
      {"2147483647\n3:0.1 1000000007:2 2147483646:-7 \n", false},
      {"2147483647\n5:0 9:-0 12:0 77:1e-300 \n", false},
      {"2147483647\n\n", false},
      // One weight short of one in eight: a table of half a million weights.
      {"4194304\n" +
           [] {
             std::string many;
             for (int i = 0; i < 524287; ++i)
               many += std::to_string(i * 8) + ":" + std::to_string(i) + " ";
             return many;
           }(),
       false},
      {"0\n\n", true},
  };
  const simple_sparse_vector probes[] = {
      features({{0, 1}, {2, 2}, {4, -0.5}}),
      features({{3, -1e10}, {5, -2}, {9, 3}, {77, 1e300}, {1000000007, 1}, {2147483646, 0.5}}),
      features({{3, 1.0 / 3}, {12, -1}, {500, 2}, {4294967295u, 1}}),
      features({{0, 1}, {8, 1}, {10, 1}, {4194288, 1}, {4194303, 1}}),
      features({}),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    if (!roomForDenseWeights(std::stod(c.text))) continue;
    const BothForms both = readBoth(c.text);
    ASSERT_TRUE(both.dense && both.compact);
    EXPECT_EQ(both.compact->dimension(), both.dense->dimension());
    EXPECT_EQ(both.compact->isDense(), c.dense);
    for (uint32_t i : {0u, 3u, 5u, 9u, 1000000007u, 2147483646u}) {
      if (i < both.dense->dimension()) {
        EXPECT_EQ(both.compact->weight(i), both.dense->weight(i));
      }
    }
    for (const simple_sparse_vector& x : probes) {
      for (uint32_t limit : {0u, 4u, 1000000007u, 4294967295u}) {
        const double expected = dotBelow(x.span(), *both.dense, limit);
        const double got = both.compact->dotBelow(x.span(), limit);
        EXPECT_EQ(std::signbit(got), std::signbit(expected));
        EXPECT_EQ(got, expected) << limit;
      }
    }
  }
}

// A malformed section gives WeightVector::read's message, word for word.
TEST(CompactWeightsTest, MalformedSectionsGiveTheDenseReadersMessages) {
  for (const std::string text : {"", "x", "3\n0:1 3:2 \n", "3\n0:abc \n", "3\n1:nan \n",
                                 "4294967296\n", "3\n0:1 x:1 2:1 \n", "3\n1:1 1:2 \n"}) {
    std::istringstream forDense(text);
    std::istringstream forCompact(text);
    std::unique_ptr<WeightVector> dense;
    std::unique_ptr<CompactWeights> compact;
    const std::string expected = WeightVector::read(forDense, "m", &dense).message();
    EXPECT_NE(expected, "");
    EXPECT_EQ(CompactWeights::read(forCompact, "m", &compact).message(), expected) << text;
    EXPECT_EQ(compact, nullptr);
  }
}

TEST(CompactWeightsTest, DenseWhenSmallOrAtLeastOneWeightInEight) {
  EXPECT_TRUE(CompactWeights::denseIsWorthIt(1u << 20, 0));
  EXPECT_FALSE(CompactWeights::denseIsWorthIt((1u << 20) + 8, 0));
  EXPECT_TRUE(CompactWeights::denseIsWorthIt(80000000, 10000000));
  EXPECT_FALSE(CompactWeights::denseIsWorthIt(80000000, 9999999));
  EXPECT_FALSE(CompactWeights::denseIsWorthIt(2147483647, 5000000));
}

}  // namespace
