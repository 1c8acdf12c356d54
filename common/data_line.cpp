#include "common/data_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/quoted_input.h"

namespace forest {

namespace {

// The largest feature index a data file may use: the dimension (largest index + 1) is a signed
// 32-bit count.
constexpr uint64_t kMaxIndex = 2147483646;

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline const char* skipBlanks(const char* p, const char* end) {
  while (p != end && isBlank(*p)) ++p;
  return p;
}

inline const char* tokenEnd(const char* p, const char* end) {
  while (p != end && !isBlank(*p)) ++p;
  return p;
}

std::string quoted(const char* begin, const char* end) {
  return quoteInput(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

bool fail(std::string* reason, std::string message) {
  *reason = std::move(message);
  return false;
}

// Unsigned decimal digits at p; returns the end of the digits (p when there are none). A value
// beyond limit stops accumulating and is reported through *value > limit.
inline const char* parseDigits(const char* p, const char* end, uint64_t limit, uint64_t* value) {
  uint64_t v = 0;
  while (p != end && static_cast<unsigned char>(*p - '0') < 10) {
    if (v <= limit) v = v * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  *value = v;
  return p;
}

// Plain decimals ("-0.744964", "3", "12.5"): at most 2^53 as digits and at most 22 digits after
// the point, so that digits / 10^k is a single correctly rounded division, the value strtod gives.
// Returns the end of the number, or nullptr when the text needs the general parser.
inline const char* parsePlainDecimal(const char* p, const char* end, double* value) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr uint64_t kExactLimit = uint64_t(1) << 53;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  uint64_t digits = 0;
  int count = 0;
  int fractionDigits = 0;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++count) {
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
    if (count > 17) return nullptr;
  }
  if (p != end && *p == '.') {
    for (++p; p != end && static_cast<unsigned char>(*p - '0') < 10;
         ++p, ++count, ++fractionDigits) {
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
      if (count > 17) return nullptr;
    }
  }
  if (count == 0 || (p != end && !isBlank(*p)) || digits > kExactLimit || fractionDigits > 22)
    return nullptr;
  const double magnitude = static_cast<double>(digits) / kPowersOfTen[fractionDigits];
  *value = negative ? -magnitude : magnitude;
  return p;
}

// A decimal floating-point number at p, as strtod reads it, that ends at a blank or at end.
// Returns the end of the number, or nullptr when there is none.
const char* parseValue(const char* p, const char* end, double* value) {
  if (p != end && *p == '+') {
    ++p;
    if (p != end && (*p == '-' || *p == '+')) return nullptr;
  }
  if (const char* next = parsePlainDecimal(p, end, value)) return next;
  const auto [next, error] = std::from_chars(p, end, *value);
  if (next == p || (next != end && !isBlank(*next))) return nullptr;
  // "inf" and "nan" read as numbers here but not in stream extraction, and would poison every
  // product they enter: only finite values are values.
  if (error == std::errc()) return std::isfinite(*value) ? next : nullptr;
  if (error != std::errc::result_out_of_range) return nullptr;
  // Too small or too large for a double: strtod's answer (a denormal or zero) is kept for an
  // underflow, an overflow is an error.
  const std::string token(p, next);
  *value = std::strtod(token.c_str(), nullptr);
  return std::abs(*value) == std::numeric_limits<double>::infinity() ? nullptr : next;
}

bool parseLabel(const char* p, const char* end, int* label) {
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint64_t magnitude = 0;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int>::max()) + 1;
  const char* digitsEnd = parseDigits(p, end, limit, &magnitude);
  if (digitsEnd == p || digitsEnd != end) return false;
  if (magnitude > limit || (!negative && magnitude == limit)) return false;
  *label =
      negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

// Whether the first token [p, end) of a line stands for no label: "?", or a feature (no label can
// hold a colon).
bool isMissingLabel(const char* p, const char* end) {
  return (end - p == 1 && *p == '?') || std::memchr(p, ':', static_cast<std::size_t>(end - p));
}

// Sorts pairs written out of order; a repeated index is reported.
bool sortPairs(std::vector<IndexValuePair>* pairs, std::string* reason) {
  std::sort(pairs->begin(), pairs->end(),
            [](const IndexValuePair& a, const IndexValuePair& b) { return a.index < b.index; });
  for (std::size_t k = 1; k < pairs->size(); ++k) {
    if ((*pairs)[k].index == (*pairs)[k - 1].index) {
      return fail(reason, "feature index " + std::to_string((*pairs)[k].index) + " is repeated");
    }
  }
  return true;
}

}  // namespace

bool parseDataLine(const char* begin, const char* end, int* label, simple_sparse_vector* features,
                   std::string* reason, std::size_t spare, LabelRule labelRule) {
  if (const void* comment = std::memchr(begin, '#', static_cast<std::size_t>(end - begin))) {
    end = static_cast<const char*>(comment);
  }
  std::vector<IndexValuePair>& pairs = features->mutablePairs();
  pairs.clear();
  const char* p = skipBlanks(begin, end);
  if (p == end) {
    *label = 0;
    return true;
  }
  const char* labelEnd = tokenEnd(p, end);
  if (labelRule == LabelRule::kOptional && isMissingLabel(p, labelEnd)) {
    *label = 0;
    // A first token of index:value form is the first feature.
    if (*p != '?') labelEnd = p;
  } else if (!parseLabel(p, labelEnd, label)) {
    return fail(reason, "label " + quoted(p, labelEnd) + " is not an integer");
  }
  p = skipBlanks(labelEnd, end);
  // Parsed into a scratch buffer first, so that the instance's storage is allocated once at its
  // exact size.
  static thread_local std::vector<IndexValuePair> scratch;
  scratch.clear();
  bool ascending = true;
  uint64_t previous = 0;
  double squaredNorm = 0.0;
  while (p != end) {
    uint64_t index = 0;
    const char* colon = parseDigits(p, end, kMaxIndex, &index);
    if (colon == p || colon == end || *colon != ':') {
      return fail(reason, "feature " + quoted(p, tokenEnd(p, end)) + " is not index:value");
    }
    if (index > kMaxIndex) {
      return fail(reason,
                  "feature index " + quoted(p, colon) + " is above " + std::to_string(kMaxIndex));
    }
    double value = 0.0;
    const char* next = parseValue(colon + 1, end, &value);
    if (next == nullptr)
      return fail(reason, "feature " + quoted(p, tokenEnd(p, end)) + " has no readable value");
    if (!scratch.empty() && index <= previous) ascending = false;
    previous = index;
    squaredNorm += value * value;
    scratch.push_back({static_cast<uint32_t>(index), value});
    p = skipBlanks(next, end);
  }
  // Every product and step of training works with the squared norm: one that overflows (a value
  // near 1e155 or above) would turn them all into infinities and NaNs.
  if (!std::isfinite(squaredNorm)) {
    return fail(
        reason,
        "the squared norm of the features is not finite (the sum of the squared values must "
        "stay below 1.8e308)");
  }
  pairs.reserve(scratch.size() + spare);
  pairs.assign(scratch.begin(), scratch.end());
  return ascending || sortPairs(&pairs, reason);
}

}  // namespace forest
