/*
 * Checks sign on doubles: both zeros and NaN give 0, other values ±1.
 */
#include "common/sign.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace forest;

namespace {

TEST(SignTest, SignOfDoubles) {
  EXPECT_EQ(sign(0.0), 0);
  EXPECT_EQ(sign(-0.0), 0);
  EXPECT_EQ(sign(std::nan("")), 0);
  EXPECT_EQ(sign(1e-300), 1);
  EXPECT_EQ(sign(-3.5), -1);
}

}  // namespace
