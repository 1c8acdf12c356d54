/*
 * Compares each outlier selection and its objective with those remembered from earlier calls, and
 * returns a reason once the loop repeats itself or stops improving.
 */
#include "train/outer_loop_watch.h"

#include <sstream>

namespace forest {

std::string OuterLoopWatch::observe(const std::vector<Instance*>& outliers, double objective) {
  std::string reason;
  // The most recent set is at the front, so after sets A, B a new A matches at k = 1 and is
  // reported as 2 iterations before.
  for (std::size_t k = 0; k < lastOutliers_.size() && reason.empty(); ++k) {
    if (lastOutliers_[k] != outliers) continue;
    reason = k == 0 ? "the outliers are those of the last iteration"
                    : "the outliers are those of " + std::to_string(k + 1) + " iterations before";
  }
  // The negated comparison also ends the loop on an equal objective or a NaN.
  if (reason.empty() && observed_ && !(objective < lastObjective_)) {
    std::ostringstream text;
    text << "the objective no longer decreases (" << objective << " after " << lastObjective_
         << ")";
    reason = text.str();
  }
  lastOutliers_.push_front(outliers);
  if (lastOutliers_.size() > kRemembered) lastOutliers_.pop_back();
  lastObjective_ = objective;
  observed_ = true;
  return reason;
}

}  // namespace forest
