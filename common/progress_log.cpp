/*
 * Spaces out progress lines by comparing a replaceable clock with the time of the last yes.
 */
#include "common/progress_log.h"

#include <chrono>
#include <utility>

namespace forest {

double ProgressLog::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressLog::ProgressLog(std::ostream& out, double minimumGap, Clock clock)
    : out_(out), minimumGap_(minimumGap), clock_(std::move(clock)) {
  start_ = last_ = clock_();
}

bool ProgressLog::due() {
  const double t = clock_();
  if (t - last_ < minimumGap_) return false;
  // A refusal leaves last_ alone: with a gap of 1, calls at 0.6 and 1.1 give no, then yes.
  last_ = t;
  return true;
}

}  // namespace forest
