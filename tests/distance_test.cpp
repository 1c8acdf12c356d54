/*
 * Checks a distance between sparse vectors, a squared dot product and the random removal of one
 * element from a vector. The expected values fix the distance as the arc cosine of the squared
 * cosine, so it runs from 0 to pi/2 and ignores the length and sign of either vector. Each test
 * builds its instances from index-value pairs and keeps them in unique_ptrs while the functions
 * work on raw pointers.
 */
#include "index/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

using namespace forest;

namespace {

// The pairs are appended as given, without sorting, so callers list them by ascending index.
std::unique_ptr<Instance> makeInstance(const std::vector<std::pair<uint32_t, double>>& pairs) {
  auto x = std::make_unique<Instance>();
  for (const auto& [index, value] : pairs) x->features->push_back(index, value);
  return x;
}

struct DistanceCase {
  const char* name;
  std::vector<std::pair<uint32_t, double>> a;
  std::vector<std::pair<uint32_t, double>> b;
  // In radians. For a = (1, 1) and b = (4, 0) the cosine is 4 / (sqrt(2) * 4), its square 0.5 and
  // the distance acos(0.5), about 1.047.
  double expected;
};

TEST(DistanceTest, AngularDistanceOfKnownPairs) {
  const double halfPi = std::acos(0.0);
  const std::vector<DistanceCase> cases = {
      {"itself", {{1, 0.3}, {4, -2.5}, {9, 7}}, {{1, 0.3}, {4, -2.5}, {9, 7}}, 0.0},
      {"positive multiple", {{1, 1}, {2, 2}}, {{1, 3}, {2, 6}}, 0.0},
      {"negative multiple", {{1, 1}, {2, 2}}, {{1, -0.5}, {2, -1}}, 0.0},
      {"no common index", {{1, 1}, {3, 1}}, {{2, 5}, {4, 1}}, halfPi},
      {"cosine squared one half", {{1, 1}, {2, 1}}, {{1, 4}}, std::acos(0.5)},
      {"index 0 counts", {{0, 2}}, {{0, 1}, {5, 1}}, std::acos(0.5)},
  };
  for (const DistanceCase& c : cases) {
    auto a = makeInstance(c.a);
    auto b = makeInstance(c.b);
    // acos is steep next to 1: a cosine one rounding step below 1 is an angle of about 2e-8.
    EXPECT_NEAR(boundaryDistFunc(a.get(), b.get()), c.expected, 1e-7) << c.name;
    EXPECT_NEAR(boundaryDistFunc(b.get(), a.get()), c.expected, 1e-7) << c.name << " (swapped)";
  }
}

TEST(DistanceTest, OrthogonalIsExactlyHalfPiAndACosineOfOneExactlyZero) {
  auto a =
      makeInstance({{1, 3}, {3, 4}});  // norm exactly 5, so its cosine with itself is exactly 1
  auto b = makeInstance({{2, 5}});
  EXPECT_EQ(boundaryDistFunc(a.get(), b.get()), std::acos(0.0));
  EXPECT_EQ(boundaryDistFunc(a.get(), a.get()), 0.0);
}

TEST(DistanceTest, AntiparallelVectorsWhoseCosineRoundsBelowMinusOneAreAtDistanceZero) {
  // A negative factor turns b against a, and these fractions round so that the cosine lands just
  // below -1. Its square then exceeds 1, where a plain acos would return NaN instead of the 0
  // expected here.
  const double k = -384 / 7.0;
  const double values[] = {887 / 13.0, 778 / 13.0, 916 / 13.0};
  auto a = makeInstance({{1, values[0]}, {2, values[1]}, {3, values[2]}});
  auto b = makeInstance({{1, values[0] * k}, {2, values[1] * k}, {3, values[2] * k}});
  const double cosine = (*a->features * *b->features) / std::sqrt(a->features->squaredNorm()) /
                        std::sqrt(b->features->squaredNorm());
  ASSERT_LT(cosine, -1.0);  // the case this test is about
  EXPECT_EQ(boundaryDistFunc(a.get(), b.get()), 0.0);
}

TEST(DistanceTest, ZeroVectorGivesNaN) {
  auto empty = makeInstance({});
  auto zeros = makeInstance({{1, 0.0}});
  auto b = makeInstance({{1, 1}});
  EXPECT_TRUE(std::isnan(boundaryDistFunc(empty.get(), b.get())));
  EXPECT_TRUE(std::isnan(boundaryDistFunc(b.get(), zeros.get())));
}

TEST(DistanceTest, DotFuncIsTheSquaredSparseProduct) {
  auto a = makeInstance({{1, 2}, {3, 4}});
  auto b = makeInstance({{3, 5}, {4, 1}});
  // Only index 3 is in both: 4 * 5 = 20, squared 400.
  EXPECT_EQ(boundaryDotFunc(a.get(), b.get()), 400.0);
  auto c = makeInstance({{2, 1}});
  EXPECT_EQ(boundaryDotFunc(a.get(), c.get()), 0.0);
}

TEST(DistanceTest, DrawFromVectRemovesOneElementKeepingTheOrderOfTheRest) {
  // Shared by all trials, so that the draws go on through one sequence instead of repeating the
  // first.
  RandomGenerator random(7);
  std::set<int> everDrawn;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<int> members = {10, 11, 12, 13, 14};
    const int drawn = drawFromVect(&members, random);
    everDrawn.insert(drawn);
    std::vector<int> expected = {10, 11, 12, 13, 14};
    // Each member is 10 plus its position: drawing 12 erases position 2 and must leave 10, 11, 13,
    // 14.
    expected.erase(expected.begin() + (drawn - 10));
    EXPECT_EQ(members, expected);
  }
  EXPECT_EQ(everDrawn, (std::set<int>{10, 11, 12, 13, 14}));
  std::vector<int> single = {42};
  EXPECT_EQ(drawFromVect(&single, random), 42);
  EXPECT_TRUE(single.empty());
}

}  // namespace
