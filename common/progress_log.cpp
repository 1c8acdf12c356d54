#include "common/progress_log.h"

#include <chrono>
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
  last = t;
  return true;
}

}  // namespace forest
