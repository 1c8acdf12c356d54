#include "common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

using namespace forest;

namespace {

// Indexes and shuffles written before the generator object existed came from the C library's
// rand(); the generator must draw the same numbers for the same seed, also for seeds that do not
// fit an int (the time) and for the seed 0 that the C library turns into 1.
TEST(RandomGeneratorTest, DrawsTheCLibrarySequenceForEverySeed) {
  for (uint32_t seed : {0u, 1u, 2u, 4242u, 1766300000u, 0x80000000u, 0xffffffffu}) {
    SCOPED_TRACE(seed);
    std::srand(seed);
    RandomGenerator random(seed);
    for (int i = 0; i < 5000; ++i)
      ASSERT_EQ(static_cast<int>(random()), std::rand()) << "draw " << i;
  }
}

TEST(RandomGeneratorTest, DefaultSeedIsTheStateOfAProgramThatNeverSeeds) {
  RandomGenerator unseeded;
  RandomGenerator one(1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(unseeded(), one());
}

TEST(ShuffleFrontTest, PermutesAndTouchesOnlyWhatItMay) {
  RandomGenerator random(7);
  std::vector<int> items(50);
  std::iota(items.begin(), items.end(), 0);
  shuffleFront(items, 10, 40, random);
  EXPECT_TRUE(std::equal(items.begin() + 40, items.end(),
                         std::vector<int>{40, 41, 42, 43, 44, 45, 46, 47, 48, 49}.begin()));
  std::vector<int> sorted(items.begin(), items.begin() + 40);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(sorted[i], i);
  EXPECT_NE(std::vector<int>(items.begin(), items.begin() + 10),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
