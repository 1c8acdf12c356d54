#include "train/training_fit.h"

namespace forest {

namespace {

// The fit over count instances, of which view(k) is the k-th.
template <typename View>
TrainingFit fitOver(SVMObjective* objective, std::size_t count, View view, bool truncated) {
  double lossSum = 0.0;
  long errors = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const InstanceView x = view(k);
    const double f = objective->predict(x);
    const double loss = objective->loss(f, x.label);
    lossSum += objective->getC(x.label) * (truncated ? objective->truncLoss(f, x.label) : loss);
    if (loss >= 1) ++errors;
  }
  TrainingFit fit;
  fit.objective = 0.5 * objective->squaredNormW() + lossSum;
  fit.error = count == 0 ? 0.0 : static_cast<double>(errors) / static_cast<double>(count);
  return fit;
}

}  // namespace

TrainingFit measureFit(SVMObjective* objective, const std::deque<Instance*>& instances,
                       bool truncated) {
  return fitOver(
      objective, instances.size(), [&](std::size_t k) { return InstanceView::of(*instances[k]); },
      truncated);
}

TrainingFit measureFit(SVMObjective* objective, const InstanceArray& array,
                       const std::vector<int>& positions, bool truncated) {
  return fitOver(
      objective, positions.size(), [&](std::size_t k) { return array.view(positions[k]); },
      truncated);
}

}  // namespace forest
