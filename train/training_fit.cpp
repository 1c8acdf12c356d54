#include "train/training_fit.h"

namespace forest {

TrainingFit measureFit(SVMObjective* objective, const std::deque<Instance*>& instances,
                       bool truncated) {
  double lossSum = 0.0;
  long errors = 0;
  for (Instance* x : instances) {
    const double f = objective->predict(x);
    const double loss = objective->loss(f, x);
    lossSum += objective->getC(x) * (truncated ? objective->truncLoss(f, x) : loss);
    if (loss >= 1) ++errors;
  }
  TrainingFit fit;
  fit.objective = 0.5 * objective->squaredNormW() + lossSum;
  fit.error =
      instances.empty() ? 0.0 : static_cast<double>(errors) / static_cast<double>(instances.size());
  return fit;
}

}  // namespace forest
