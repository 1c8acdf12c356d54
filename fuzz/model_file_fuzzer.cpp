// A model file through LinearSVM::load. A file it accepts must hold every weight its weight line
// gives, must score an instance without reading outside the weights, and must save and load back
// to the same class id and weights.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "common/instance.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_file.h"
#include "fuzz/weight_line_check.h"
#include "model/linear_svm.h"

using namespace forest;

namespace {

// The dimension the file declares (its third token), or 0 when there is none. The weights are
// dense, so loading allocates memory in proportion to it: files that declare more than
// kLargestDimension are left out to keep the fuzzer within its memory limit.
constexpr unsigned long long kLargestDimension = 1 << 20;
unsigned long long declaredDimension(const uint8_t* data, std::size_t size) {
  // Whitespace-separated tokens, as the loader reads them: a fixed-width scanf would split a long
  // class id in two and take the wrong token for the dimension.
  std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
  std::string header, classId, dimension;
  if (!(text >> header >> classId >> dimension)) return 0;
  // The loader reads the longest leading number, as strtoull does (which saturates).
  return std::strtoull(dimension.c_str(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (declaredDimension(data, size) > kLargestDimension) return 0;
  const std::string path = scratch().write("model", data, size);
  LinearSVM model(16);
  const Status loaded = model.load(path);
  if (!loaded.isOk()) {
    check(!loaded.message().empty());
    return 0;
  }

  checkEveryWeightTokenWasRead(std::string(reinterpret_cast<const char*>(data), size),
                               static_cast<uint32_t>(model.dimension()),
                               [&](uint32_t i) { return model.weights().weight(i); });

  Instance x;
  for (uint32_t index : {0u, 1u, 7u, 1000u, 2147483646u, 4294967295u})
    x.features->push_back(index, 1.0);
  model.predict(&x);

  const std::string copy = scratch().path() + "/copy";
  check(model.save(copy).isOk());
  LinearSVM reloaded(16);
  check(reloaded.load(copy).isOk());
  check(reloaded.getClassId() == model.getClassId());
  check(reloaded.dimension() == model.dimension());
  for (int i = 0; i < model.dimension(); ++i) {
    const double a = model.weights().weight(static_cast<uint32_t>(i));
    const double b = reloaded.weights().weight(static_cast<uint32_t>(i));
    // A zero weight is not written, so -0 reads back as 0.
    check(a == b || (std::isnan(a) && std::isnan(b)));
  }
  return 0;
}
