/*
 * Spaces out progress lines by comparing clock readings with the last permitted one, and reads the
 * quiet switch from the environment.
 */
#include "common/progress_log.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace forest {

double ProgressLog::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressLog::ProgressLog(std::ostream& out, double minimumGap, Clock clock)
    : out(out), minimumGap(minimumGap), clock(std::move(clock)) {
  start = last = this->clock();
}

bool ProgressLog::due() {
  const double t = clock();
  if (t - last < minimumGap) return false;
  // The gap restarts at this reading, so with a gap of 1.0 a yes at 3.7 allows the next from 4.7.
  last = t;
  return true;
}

bool quietRequested() {
  const char* value = std::getenv("FOREST_QUIET");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace forest
