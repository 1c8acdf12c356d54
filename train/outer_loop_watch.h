#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/instance.h"

namespace forest {

// Ends the outer loop of the concave-convex relaxation where nothing that follows can change the
// model: each outer iteration fixes its outliers and solves the convex problem on the rest, so an
// outlier set that was met before leads back to a model met before. The loop ends when the
// outliers are those of the last iteration (the fixed point), or of one of the few before it (a
// cycle), or when the ramp-loss objective, which the relaxation only lowers, no longer decreases
// (the inner solver's tolerance then outweighs what is left to gain).
class OuterLoopWatch {
 public:
  // The outlier sets remembered, the last one included: cycles up to this long are found.
  static constexpr std::size_t kRemembered = 8;

  // Hears of the outliers (in the candidates' order, which never changes) and the ramp-loss
  // objective of a selection under the current model. Returns why the loop should end before the
  // selection is used, as the end of a sentence ("the outliers are those of the last iteration"),
  // or an empty string to go on.
  std::string observe(const std::vector<Instance*>& outliers, double objective);

 private:
  std::deque<std::vector<Instance*>> lastOutliers_;  // the most recent first
  double lastObjective_ = 0.0;
  bool observed_ = false;
};

}  // namespace forest
