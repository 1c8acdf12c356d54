#include "common/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace forest {

namespace {

// Longest text either form can take ("-2.2250738585072014e-308" is 24 characters).
constexpr int kMaxDoubleText = 32;
constexpr int kDefaultPrecision = 6;

// The slow, obviously right rule: the six-digit form when it reads back, else the shortest.
char* writeDoubleByReadBack(char* buffer, char* limit, double value) {
  char* end =
      std::to_chars(buffer, limit, value, std::chars_format::general, kDefaultPrecision).ptr;
  if (!std::isfinite(value)) return end;
  double readBack = 0.0;
  std::from_chars(buffer, end, readBack);
  if (readBack == value && std::signbit(readBack) == std::signbit(value)) return end;
  return std::to_chars(buffer, limit, value).ptr;
}

// The bulk of any data file: values of at most six significant digits between 1e-4 and 1e6, which
// the six-digit form writes in fixed notation. With k = 5 - (decimal exponent), m = round(|v| 10^k)
// is their digits, and m / 10^k (both exact doubles, one correctly rounded division) is the double
// that the decimal m e-k reads back to; when that is v, m e-k is v's six-digit form, written
// without trailing zeros. Returns nullptr when v is not such a value.
char* writeFixedSixDigits(char* out, double value) {
  static constexpr double kPowersOfTen[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2,
                                            1e3,  1e4,  1e5,  1e6,  1e7, 1e8, 1e9};
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e6)) return nullptr;
  int exponent = -4;
  while (magnitude >= kPowersOfTen[exponent + 5]) ++exponent;
  int k = kDefaultPrecision - 1 - exponent;  // 0 to 9
  const double power = kPowersOfTen[k + 4];
  const double m = std::nearbyint(magnitude * power);
  if (m >= 1e6 || m / power != magnitude) return nullptr;

  auto digits = static_cast<uint32_t>(m);
  while (k > 0 && digits % 10 == 0) {
    digits /= 10;
    --k;
  }
  char text[16];
  char* const textEnd = std::to_chars(text, text + sizeof text, digits).ptr;
  const int count = static_cast<int>(textEnd - text);
  if (value < 0) *out++ = '-';
  if (k >= count) {  // below 1: "0.", leading zeros, the digits
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, k - count, '0');
    return std::copy(text, textEnd, out);
  }
  out = std::copy(text, textEnd - k, out);
  if (k > 0) {
    *out++ = '.';
    out = std::copy(textEnd - k, textEnd, out);
  }
  return out;
}

// Writes value into buffer, returns the end of the text. The six-digit form is what readers of
// these files have always seen; it is kept whenever it loses nothing. For a normal double that is
// exactly when its shortest round-trip digits number six or fewer (a double is far closer to its
// shortest digits than to any other six-digit decimal), so the six-digit form can be laid out from
// those digits without formatting twice and reading back.
char* writeDouble(char* buffer, double value) {
  char* const limit = buffer + kMaxDoubleText;
  if (!std::isnormal(value)) return writeDoubleByReadBack(buffer, limit, value);
  if (char* end = writeFixedSixDigits(buffer, value)) return end;

  // Shortest digits in scientific form: [-]d[.ddd]e(+|-)XX.
  char scientific[kMaxDoubleText];
  char* const scientificEnd =
      std::to_chars(scientific, scientific + kMaxDoubleText, value, std::chars_format::scientific)
          .ptr;
  const char* p = scientific;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  int count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
    if (count > kDefaultPrecision) return std::to_chars(buffer, limit, value).ptr;
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), scientificEnd, exponent);

  // The "%g" layout of those digits: fixed notation for exponents from -4 to 5, else scientific
  // with at least two exponent digits; no trailing zeros either way.
  char* out = buffer;
  if (negative) *out++ = '-';
  if (exponent < -4 || exponent >= kDefaultPrecision) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = std::copy(digits + 1, digits + count, out);
    }
    return std::copy(scientific + (p - scientific), scientificEnd, out);
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -exponent - 1, '0');
    return std::copy(digits, digits + count, out);
  }
  const int integerDigits = exponent + 1;
  for (int k = 0; k < integerDigits; ++k) *out++ = k < count ? digits[k] : '0';
  if (count > integerDigits) {
    *out++ = '.';
    out = std::copy(digits + integerDigits, digits + count, out);
  }
  return out;
}

}  // namespace

std::string formatDouble(double value) {
  char buffer[kMaxDoubleText];
  return std::string(buffer, writeDouble(buffer, value));
}

void appendDouble(std::string& out, double value) {
  char buffer[kMaxDoubleText];
  out.append(buffer, writeDouble(buffer, value));
}

}  // namespace forest
