// One line of a data file through the shared line parser. A line it accepts must hold features in
// strictly ascending order with indices that fit the dimension, finite values and a finite squared
// norm, and must read back to the same label and pairs once written in the suite's own data-line
// form. A line it refuses must be described in printable text, whatever bytes it quotes. Read with
// optional labels, a line that has its label reads the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/data_line.h"
#include "common/number_format.h"
#include "common/sparse_vector.h"
#include "fuzz/fuzz_check.h"

using namespace forest;

namespace {

bool samePairs(const simple_sparse_vector& a, const simple_sparse_vector& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const IndexValuePair& p = a.pairs()[k];
    const IndexValuePair& q = b.pairs()[k];
    if (p.index != q.index || std::memcmp(&p.value, &q.value, sizeof p.value) != 0) return false;
  }
  return true;
}

void checkReason(const std::string& reason) {
  check(!reason.empty());
  for (char c : reason) check(c >= 0x20 && c < 0x7f);
}

void checkFeatures(simple_sparse_vector& features) {
  for (std::size_t k = 0; k < features.size(); ++k) {
    const IndexValuePair& p = features.pairs()[k];
    check(p.index <= 2147483646u);
    check(std::isfinite(p.value));
    if (k > 0) check(features.pairs()[k - 1].index < p.index);
  }
  check(std::isfinite(features.squaredNorm()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  const char* end = begin + size;
  // A line never holds its newline: the readers split there.
  if (std::memchr(begin, '\n', size) != nullptr) return 0;
  // Optional labels read a line that has its label as required labels do; the lines they read
  // besides (no label, or "?") hold features under the same checks.
  int optionalLabel = 0;
  simple_sparse_vector optionalFeatures;
  std::string optionalReason;
  const bool optionalRead = parseDataLine(begin, end, &optionalLabel, &optionalFeatures,
                                          &optionalReason, 0, LabelRule::kOptional);
  if (optionalRead) {
    checkFeatures(optionalFeatures);
  } else {
    checkReason(optionalReason);
  }
  int label = 0;
  simple_sparse_vector features;
  std::string reason;
  if (!parseDataLine(begin, end, &label, &features, &reason)) {
    checkReason(reason);
    return 0;
  }
  checkFeatures(features);
  check(optionalRead && optionalLabel == label && samePairs(features, optionalFeatures));

  std::string written = std::to_string(label) + " ";
  features.appendText(written);
  int labelAgain = 0;
  simple_sparse_vector featuresAgain;
  check(parseDataLine(written.data(), written.data() + written.size(), &labelAgain, &featuresAgain,
                      &reason));
  check(labelAgain == label);
  check(samePairs(features, featuresAgain));
  return 0;
}
