#include "train/outer_loop_watch.h"

#include <sstream>

namespace forest {

std::string OuterLoopWatch::observe(const std::vector<Instance*>& outliers, double objective) {
  std::string reason;
  for (std::size_t k = 0; k < lastOutliers.size() && reason.empty(); ++k) {
    if (lastOutliers[k] != outliers) continue;
    reason = k == 0 ? "the outliers are those of the last iteration"
                    : "the outliers are those of " + std::to_string(k + 1) + " iterations before";
  }
  if (reason.empty() && observed && !(objective < lastObjective)) {
    std::ostringstream text;
    text << "the objective no longer decreases (" << objective << " after " << lastObjective << ")";
    reason = text.str();
  }
  lastOutliers.push_front(outliers);
  if (lastOutliers.size() > kRemembered) lastOutliers.pop_back();
  lastObjective = objective;
  observed = true;
  return reason;
}

}  // namespace forest
