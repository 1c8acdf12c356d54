#include "common/data_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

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
  constexpr std::ptrdiff_t kShown = 40;
  std::string text(begin, std::min(end, begin + kShown));
  if (end - begin > kShown) text += "...";
  return "\"" + text + "\"";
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

// A decimal floating-point number, as strtod reads it, ending at end.
bool parseValue(const char* p, const char* end, double* value) {
  if (p != end && *p == '+') {
    ++p;
    if (p != end && (*p == '-' || *p == '+')) return false;
  }
  auto [next, error] = std::from_chars(p, end, *value);
  if (next != end || p == end) return false;
  if (error == std::errc()) return true;
  if (error != std::errc::result_out_of_range) return false;
  // Too small or too large for a double: strtod's answer (a denormal or zero) is kept for an
  // underflow, an overflow is an error.
  const std::string token(p, end);
  *value = std::strtod(token.c_str(), nullptr);
  return std::abs(*value) != std::numeric_limits<double>::infinity();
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
  *label = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
  return true;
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
                   std::string* reason) {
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
  if (!parseLabel(p, labelEnd, label)) return fail(reason, "label " + quoted(p, labelEnd) + " is not an integer");
  p = skipBlanks(labelEnd, end);
  pairs.reserve(static_cast<std::size_t>(std::count(p, end, ':')));
  bool ascending = true;
  uint64_t previous = 0;
  while (p != end) {
    const char* token = p;
    const char* next = tokenEnd(p, end);
    uint64_t index = 0;
    const char* colon = parseDigits(p, next, kMaxIndex, &index);
    if (colon == p || colon == next || *colon != ':') {
      return fail(reason, "feature " + quoted(token, next) + " is not index:value");
    }
    if (index > kMaxIndex) {
      return fail(reason, "feature index " + quoted(token, colon) + " is above " + std::to_string(kMaxIndex));
    }
    double value = 0.0;
    if (!parseValue(colon + 1, next, &value)) {
      return fail(reason, "feature " + quoted(token, next) + " has no readable value");
    }
    if (!pairs.empty() && index <= previous) ascending = false;
    previous = index;
    pairs.push_back({static_cast<uint32_t>(index), value});
    p = skipBlanks(next, end);
  }
  return ascending || sortPairs(&pairs, reason);
}
