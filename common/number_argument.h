#pragma once

#include <climits>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace forest {

// Numbers given on a command line, read by one rule in every program: the whole text is the
// number (an optional sign, no blanks, nothing after it), and it lies in the range of its argument.

// The whole of text as a base-10 int: digits after an optional "+" or "-". Nothing when anything
// else is in text or the value does not fit in 32 bits (it never wraps).
std::optional<int> parseWholeNumber(std::string_view text);

// The whole of text as a double, in the decimal forms strtod reads ("1", "-0.25", "3e-5", ".5",
// "inf", "nan") after an optional "+". Nothing when anything else is in text, or when the value is
// too large or too small for a double.
std::optional<double> parseNumber(std::string_view text);

// The values a whole-number argument may take: low to high, both included.
struct WholeNumberRange {
  int low = INT_MIN;
  int high = INT_MAX;
};
// Counts and sizes: 1 and up.
constexpr WholeNumberRange kPositiveWholeNumber{1, INT_MAX};

// The values a real argument may take: always finite, and between low and high, each bound
// included or not (an infinite bound is no bound).
struct NumberRange {
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  bool lowIncluded = true;
  bool highIncluded = true;
};

// The range as a message words it: "a whole number from 1 to 2147483647", "a finite number above
// 0", "a number from 0 to 1".
std::string describeRange(const WholeNumberRange& range);
std::string describeRange(const NumberRange& range);

// Reads text into *value when it is a number in range. Otherwise the error reads
// `<subject> must be <range>, not "<text>"` (subject names the argument, "the cost (-c)") and
// *value is left as it was.
Status readArgument(const std::string& subject, const std::string& text,
                    const WholeNumberRange& range, int* value);
Status readArgument(const std::string& subject, const std::string& text, const NumberRange& range,
                    double* value);

}  // namespace forest
