#pragma once

#include <cstdlib>

// A property of the code under test: a violation aborts, which the fuzzer reports with its input.
inline void check(bool condition) {
  if (!condition) std::abort();
}
