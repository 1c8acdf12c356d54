/*
 * Checks how argument text becomes an int or a double, how a permitted range is put into words,
 * and how readArgument joins the two. The parsers answer with an empty optional when they refuse a
 * text. readArgument answers with a Status instead, and the tests hold it to leaving the target
 * variable alone on failure.
 */
#include "common/number_argument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

using namespace forest;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(NumberArgumentTest, WholeNumbersAreTheWholeTextAndFitIn32Bits) {
  // An empty optional, written {}, means the text is refused. The text 4294967306 is 2^32 + 10,
  // which would come out as 10 if it were cut to 32 bits, so it guards against wrapping. The
  // smallest int is written as -2147483647 - 1 because 2147483648 alone does not fit in an int.
  const struct {
    std::string text;
    std::optional<int> value;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"+7", 7},
      {"-12", -12},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"4294967306", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {" 1", {}},
      {"1 ", {}},
      {"12abc", {}},
      {"1.0", {}},
      {"1e3", {}},
      {"0x10", {}},
      {"+-1", {}},
      {"--1", {}},
      {"++1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberArgumentTest, NumbersAreReadAsStrtodReadsTheirWholeText) {
  for (const char* text : {"1", "-0.25", "3e-5", ".5", "5.", "1E+3", "1e308", "0.1",
                           "123456789012345678901234567890", "2.2250738585072014e-308", "-0"}) {
    const std::optional<double> value = parseNumber(text);
    ASSERT_TRUE(value.has_value()) << text;
    // Exact equality is meant: parsing must give the same double as strtod, not merely a close
    // one.
    EXPECT_EQ(*value, std::strtod(text, nullptr)) << text;
  }
  EXPECT_EQ(parseNumber("+.5"), 0.5);
  EXPECT_EQ(parseNumber("inf"), kInfinity);
  EXPECT_EQ(parseNumber("-infinity"), -kInfinity);
  ASSERT_TRUE(parseNumber("nan").has_value());
  // NaN compares unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*parseNumber("nan")));
  // These include texts strtod would accept in whole or in part: it skips the space in " 1", stops
  // after the 12 of "12abc" and reads the hexadecimal "0x1p3". The text "1e400" overflows and is
  // refused, whereas a spelled-out "inf" is a value.
  for (const char* text : {"", ".", "e5", "1e", "abc", "1,5", " 1", "1 ", "12abc", "0x1p3", "+-1",
                           "1e400", "-1e400"}) {
    EXPECT_FALSE(parseNumber(text).has_value()) << '"' << text << '"';
  }
}

TEST(NumberArgumentTest, RangesAreWordedForMessages) {
  // The two flags say whether the lower and the upper bound belong to the range. With {0, 1,
  // false, true} 0 is out and 1 is in, hence "above 0 and at most 1". An infinite bound is left
  // out of the wording, whatever its flag.
  EXPECT_EQ(describeRange(WholeNumberRange{}), "a whole number from -2147483648 to 2147483647");
  EXPECT_EQ(describeRange(kPositiveWholeNumber), "a whole number from 1 to 2147483647");
  EXPECT_EQ(describeRange(NumberRange{}), "a finite number");
  EXPECT_EQ(describeRange(NumberRange{0, kInfinity, false, true}), "a finite number above 0");
  EXPECT_EQ(describeRange(NumberRange{-1, kInfinity, true, true}), "a finite number at least -1");
  EXPECT_EQ(describeRange(NumberRange{-kInfinity, 0.5, true, false}), "a finite number below 0.5");
  EXPECT_EQ(describeRange(NumberRange{0, 1, false, true}), "a finite number above 0 and at most 1");
  EXPECT_EQ(describeRange(NumberRange{0, 1, true, true}), "a number from 0 to 1");
}

TEST(NumberArgumentTest, ReadArgumentChecksTheRangeAndNamesArgumentAndText) {
  int whole = 5;
  EXPECT_TRUE(readArgument("size", "1", kPositiveWholeNumber, &whole).isOk());
  EXPECT_EQ(whole, 1);
  const Status zero = readArgument("size", "0", kPositiveWholeNumber, &whole);
  EXPECT_EQ(zero.message(), "size must be a whole number from 1 to 2147483647, not \"0\"");
  EXPECT_EQ(whole, 1);  // left as it was

  double real = 2;
  const NumberRange aboveZero{0, kInfinity, false, true};
  EXPECT_TRUE(readArgument("the cost (-c)", "1e-300", aboveZero, &real).isOk());
  EXPECT_EQ(real, 1e-300);
  // Non-finite values are outside every range, even one without bounds.
  for (const char* text : {"inf", "-inf", "nan", "0", "-1", "x"}) {
    // The text "0" parses but is the excluded bound, while "x" does not parse at all. Both give
    // the same message, which states what is allowed rather than which check failed.
    EXPECT_EQ(readArgument("the cost (-c)", text, aboveZero, &real).message(),
              std::string("the cost (-c) must be a finite number above 0, not \"") + text + "\"");
  }
  EXPECT_FALSE(readArgument("t", "nan", NumberRange{}, &real).isOk());
  // Still the value of the last successful read, after all the refused texts above.
  EXPECT_EQ(real, 1e-300);
  // The text is quoted as input text: control bytes escaped, a long text cut to 60 characters,
  // "..." included.
  EXPECT_EQ(readArgument("size", "\x1b[31m1", kPositiveWholeNumber, &whole).message(),
            "size must be a whole number from 1 to 2147483647, not \"\\x1b[31m1\"");
  // 57 digits and the three dots make up the 60 characters.
  EXPECT_EQ(
      readArgument("size", std::string(100, '7'), kPositiveWholeNumber, &whole).message(),
      "size must be a whole number from 1 to 2147483647, not \"" + std::string(57, '7') + "...\"");
}

}  // namespace
