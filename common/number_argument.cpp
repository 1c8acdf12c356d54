/*
 * Turns the text of a command-line argument into an int or a double and holds it to a range. Both
 * readArgument overloads parse the whole text first, then test the bounds, and write the caller's
 * value only after both succeed. A failure at either step gives one and the same message, built
 * from the range's description and the quoted text.
 */
#include "common/number_argument.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/number_format.h"
#include "common/quoted_input.h"

namespace forest {

namespace {

// Parses all of text with from_chars, which takes no leading blanks and no "+": a "+" is dropped
// here (but not "+-1"). from_chars refuses values that do not fit T instead of wrapping them.
template <typename T>
std::optional<T> parseWhole(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  T value{};
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value);
  // Both tests are needed: "12x" converts to 12 without an error but stops at the x, while empty
  // text is itself an error.
  if (error != std::errc() || next != end) return std::nullopt;
  return value;
}

bool inRange(double value, const NumberRange& range) {
  // Parsing accepts "inf" and "nan", and the default infinite bounds are included, so without this
  // test "inf" would pass the comparisons below.
  if (!std::isfinite(value)) return false;
  const bool aboveLow = range.lowIncluded ? value >= range.low : value > range.low;
  const bool belowHigh = range.highIncluded ? value <= range.high : value < range.high;
  return aboveLow && belowHigh;
}

Status outOfRange(const std::string& subject, const std::string& text, const std::string& range) {
  return Status::error(subject + " must be " + range + ", not " + quoteInput(text));
}

}  // namespace

std::optional<int> parseWholeNumber(std::string_view text) { return parseWhole<int>(text); }

std::optional<double> parseNumber(std::string_view text) { return parseWhole<double>(text); }

std::string describeRange(const WholeNumberRange& range) {
  return "a whole number from " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

std::string describeRange(const NumberRange& range) {
  const bool low = std::isfinite(range.low);
  const bool high = std::isfinite(range.high);
  if (low && high && range.lowIncluded && range.highIncluded) {
    return "a number from " + formatDouble(range.low) + " to " + formatDouble(range.high);
  }
  // An infinite bound is left out of the wording, so 0 excluded with no upper bound gives "a
  // finite number above 0", and adding 1 included as the upper bound gives "a finite number above
  // 0 and at most 1".
  std::string text = "a finite number";
  if (low) text += (range.lowIncluded ? " at least " : " above ") + formatDouble(range.low);
  if (low && high) text += " and";
  if (high) text += (range.highIncluded ? " at most " : " below ") + formatDouble(range.high);
  return text;
}

Status readArgument(const std::string& subject, const std::string& text,
                    const WholeNumberRange& range, int* value) {
  const std::optional<int> parsed = parseWholeNumber(text);
  if (!parsed || *parsed < range.low || *parsed > range.high) {
    return outOfRange(subject, text, describeRange(range));
  }
  *value = *parsed;
  return Status::ok();
}

Status readArgument(const std::string& subject, const std::string& text, const NumberRange& range,
                    double* value) {
  const std::optional<double> parsed = parseNumber(text);
  if (!parsed || !inRange(*parsed, range)) return outOfRange(subject, text, describeRange(range));
  *value = *parsed;
  return Status::ok();
}

}  // namespace forest
