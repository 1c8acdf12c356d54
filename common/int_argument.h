#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>

// Converts a whole command-line argument to an int as a base-10 number (leading blanks and a sign
// allowed). Returns false for an empty text, trailing characters or a value outside int.
inline bool parseIntArgument(const char* text, int* value) {
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}
