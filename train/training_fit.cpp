#include "train/training_fit.h"

#include <vector>

namespace forest {

TrainingFit measureFit(SVMObjective* objective, const std::deque<Instance*>& instances,
                       bool truncated, int threads) {
  const long n = static_cast<long>(instances.size());
  std::vector<double> predictions(instances.size());
#pragma omp parallel for num_threads(threads) schedule(static)
  for (long i = 0; i < n; ++i) predictions[i] = objective->predict(instances[i]);
  double lossSum = 0.0;
  long errors = 0;
  for (long i = 0; i < n; ++i) {
    Instance* x = instances[i];
    const double f = predictions[i];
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
