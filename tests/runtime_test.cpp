/*
 * Checks that sign gives 0 for both zeros and NaN, and that get_runtime advances under load.
 */
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RuntimeTest, SignOfDoubles) {
  EXPECT_EQ(sign(0.0), 0);
  EXPECT_EQ(sign(-0.0), 0);
  EXPECT_EQ(sign(std::nan("")), 0);
  EXPECT_EQ(sign(1e-300), 1);
  EXPECT_EQ(sign(-3.5), -1);
}

TEST(RuntimeTest, ProcessorTimeGrowsWithWork) {
  const double start = get_runtime();
  // volatile keeps the additions from being optimised away.
  volatile double sink = 0;
  while (get_runtime() - start < 0.01) sink = sink + 1;
  EXPECT_GE(get_runtime() - start, 0.01);
}

}  // namespace
