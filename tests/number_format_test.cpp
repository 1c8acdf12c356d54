/*
 * Checks that formatDouble writes the "%g" text when this reads back to the same double, and the
 * shortest digits that do so otherwise. Fixed tables pin the layouts and the borderline values,
 * then a random test compares against printf, strtod and std::to_chars as independent references.
 * appendDouble has to add the same text to a string that already holds something.
 */
#include "common/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

using namespace forest;

namespace {

// Gives the reference text: "%g" without a precision means six significant digits.
std::string printfG(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

TEST(NumberFormatTest, SixDigitFormWhenExact) {
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"},
      {-1.25, "-1.25"},
      {1e-07, "1e-07"},
      {123457, "123457"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.290323, "0.290323"},
      {std::numeric_limits<double>::infinity(), "inf"},
      // The edges of the fixed and the scientific layout, and a subnormal, whose six-digit form
      // reads back although its shortest digits are fewer.
      {0.0001, "0.0001"},
      {-0.000123, "-0.000123"},
      {1e-05, "1e-05"},
      {999999, "999999"},
      {123.456, "123.456"},
      {1e100, "1e+100"},
      {-2.5e-300, "-2.5e-300"},
      {5e-324, "4.94066e-324"},
      {0.000123456, "0.000123456"},
      {-99999.9, "-99999.9"},
      {1.0, "1"},
      {10.0, "10"},
      {0.1, "0.1"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatDouble(value), text);
  // The spelling of NaN is up to the C library, so the expected text is taken from printf instead
  // of being fixed here.
  EXPECT_EQ(formatDouble(std::nan("")), printfG(std::nan("")));
}

TEST(NumberFormatTest, ShortestRoundTripOtherwise) {
  // None of these survive six digits. For 1234567, "%g" gives 1.23457e+06, which reads back as
  // 1234570, so the seventh digit has to be written.
  const std::pair<double, const char*> cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {1234567, "1234567"},
      {123456.7, "123456.7"},
      {-2.0 / 3 * 1e-5, "-6.666666666666667e-06"},
      {999999.5, "999999.5"},  // six digits would round up to a seventh
      {9.9999996, "9.9999996"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatDouble(value), text);
}

TEST(NumberFormatTest, EveryValueReadsBack) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-10, 10);
  for (int k = 0; k < 20000; ++k) {
    uint64_t bits = random();
    double raw;
    // Copying the bits reaches subnormals and extreme exponents, which a uniform distribution
    // would hardly ever give. It also yields infinities and NaNs, which the loop below skips.
    std::memcpy(&raw, &bits, sizeof raw);
    // Arbitrary doubles, and values with six significant digits as data files hold them, over a
    // wide range of exponents.
    const double scaled = uniform(random) * std::pow(10.0, static_cast<int>(random() % 41) - 20);
    for (double v : {raw, std::strtod(printfG(uniform(random)).c_str(), nullptr),
                     std::strtod(printfG(scaled).c_str(), nullptr)}) {
      if (!std::isfinite(v)) continue;
      const std::string text = formatDouble(v);
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
      // The same question decides which of the two forms is expected.
      if (std::strtod(printfG(v).c_str(), nullptr) == v) {
        EXPECT_EQ(text, printfG(v));
      } else {
        // to_chars writes no terminating null, so the string is built from the start and the
        // returned end pointer.
        char shortest[64];
        EXPECT_EQ(text, std::string(shortest,
                                    std::to_chars(shortest, shortest + sizeof shortest, v).ptr));
      }
      std::string appended = "x";
      appendDouble(appended, v);
      EXPECT_EQ(appended, "x" + text);
    }
  }
}

}  // namespace
