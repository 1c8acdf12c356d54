#include "common/thread_count.h"

#include <sched.h>

#include <cstdlib>

#include "common/number_argument.h"

namespace forest {

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

Status threadCountFromEnvironment(int* count) {
  const char* text = std::getenv("FOREST_THREADS");
  if (text == nullptr) {
    *count = availableProcessors();
    return Status::ok();
  }
  return readArgument("FOREST_THREADS", text, kPositiveWholeNumber, count);
}

}  // namespace forest
