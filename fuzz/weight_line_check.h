#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"

// For a model text that a reader accepted, checks with the C library's own number readers that no
// weight was dropped: every token after the dimension, up to the first that begins with a letter
// (the bias line or another key line), is index:value with indices ascending below the dimension,
// and weightOf(index) is its value; and the model holds no other non-zero weight. text is one
// model's: "class: c", the dimension, the weights (a single-class file, or a block of a multiclass
// one).
template <typename WeightOf>
void checkEveryWeightTokenWasRead(const std::string& text, uint32_t dimension,
                                  const WeightOf& weightOf) {
  std::istringstream tokens(text);
  std::string header, classId, declared;
  check(bool(tokens >> header >> classId >> declared));
  check(std::strtoull(declared.c_str(), nullptr, 10) == dimension);
  uint64_t nonZeros = 0;
  bool first = true;
  unsigned long long previous = 0;
  for (std::string token; tokens >> token;) {
    if (std::isalpha(static_cast<unsigned char>(token[0]))) break;
    char* end = nullptr;
    const unsigned long long index = std::strtoull(token.c_str(), &end, 10);
    check(std::isdigit(static_cast<unsigned char>(token[0])) && *end == ':');
    char* valueEnd = nullptr;
    const double value = std::strtod(end + 1, &valueEnd);
    check(valueEnd != end + 1 && *valueEnd == '\0');
    check(index < dimension && (first || index > previous));
    check(weightOf(static_cast<uint32_t>(index)) == value);
    nonZeros += value != 0.0;
    first = false;
    previous = index;
  }
  for (uint32_t i = 0; i < dimension; ++i) nonZeros -= weightOf(i) != 0.0;
  check(nonZeros == 0);
}
