/*
 * Takes the seed from the environment, or from the time when the variable is unset.
 */
#include "common/random_seed.h"

#include <climits>
#include <cstdlib>
#include <ctime>

#include "common/number_argument.h"

namespace forest {

Status seedFromEnvironment(uint32_t* seed) {
  const char* text = std::getenv("FOREST_SEED");
  if (text == nullptr) {
    *seed = static_cast<uint32_t>(std::time(nullptr));
    return Status::ok();
  }
  int value = 0;
  Status read = readArgument("FOREST_SEED", text, WholeNumberRange{0, INT_MAX}, &value);
  // A value that cannot be read leaves *seed as it was, so callers must check the status.
  if (read.isOk()) *seed = static_cast<uint32_t>(value);
  return read;
}

}  // namespace forest
