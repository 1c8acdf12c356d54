#pragma once

#include <deque>
#include <vector>

#include "common/instance.h"
#include "common/instance_array.h"
#include "solvers/objective.h"

namespace forest {

// How well the current model fits a set of instances.
struct TrainingFit {
  // 0.5 |w|^2 + sum_i C_i l_i.
  double objective = 0.0;
  // The share of instances on the wrong side of the decision boundary or on it (loss of at least
  // 1).
  double error = 0.0;
};

// The fit of the objective's model on instances: l_i is the objective's loss, or the ramp loss
// min(loss, 1 + threshold) when truncated. An empty set has error 0. The predictions are made on
// threads threads, the sums taken on one in instance order, so the fit is that of one thread.
TrainingFit measureFit(SVMObjective* objective, const std::deque<Instance*>& instances,
                       bool truncated, int threads = 1);
// The same on the instances of array at positions.
TrainingFit measureFit(SVMObjective* objective, const InstanceArray& array,
                       const std::vector<int>& positions, bool truncated, int threads = 1);

}  // namespace forest
