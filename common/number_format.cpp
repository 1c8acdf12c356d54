#include "common/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Longest text either form can take ("-2.2250738585072014e-308" is 24 characters).
constexpr int kMaxDoubleText = 32;

// Writes value into buffer, returns the end of the text.
char* writeDouble(char* buffer, double value) {
  char* const limit = buffer + kMaxDoubleText;
  // The six-digit form is what readers of these files have always seen; it is kept whenever it
  // loses nothing.
  char* end = std::to_chars(buffer, limit, value, std::chars_format::general, 6).ptr;
  if (!std::isfinite(value)) return end;
  double readBack = 0.0;
  std::from_chars(buffer, end, readBack);
  if (readBack == value && std::signbit(readBack) == std::signbit(value)) return end;
  return std::to_chars(buffer, limit, value).ptr;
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
