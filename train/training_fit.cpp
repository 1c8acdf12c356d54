#include "train/training_fit.h"

#include <vector>

#include "common/thread_count.h"

namespace forest {

namespace {

// The fit over count instances, of which view(k) is the k-th: the predictions on up to threads
// threads, as many as their non-zeros are worth, then the sums on one, in instance order.
template <typename View>
TrainingFit fitOver(SVMObjective* objective, std::size_t count, View view, bool truncated,
                    int threads) {
  const long n = static_cast<long>(count);
  std::vector<double> predictions(count);
  std::size_t nonZeros = 0;
  if (threads > 1) {
    for (std::size_t k = 0; k < count; ++k) nonZeros += view(k).features.size();
  }
#pragma omp parallel for num_threads(threadsForWork(threads, nonZeros, kNonZerosPerThread)) \
    schedule(static)
  for (long k = 0; k < n; ++k) predictions[k] = objective->predict(view(k));
  double lossSum = 0.0;
  long errors = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int label = view(k).label;
    const double f = predictions[k];
    const double loss = objective->loss(f, label);
    lossSum += objective->getC(label) * (truncated ? objective->truncLoss(f, label) : loss);
    if (loss >= 1) ++errors;
  }
  TrainingFit fit;
  fit.objective = 0.5 * objective->squaredNormW() + lossSum;
  fit.error = count == 0 ? 0.0 : static_cast<double>(errors) / static_cast<double>(count);
  return fit;
}

}  // namespace

TrainingFit measureFit(SVMObjective* objective, const std::deque<Instance*>& instances,
                       bool truncated, int threads) {
  return fitOver(
      objective, instances.size(), [&](std::size_t k) { return InstanceView::of(*instances[k]); },
      truncated, threads);
}

TrainingFit measureFit(SVMObjective* objective, const InstanceArray& array,
                       const std::vector<int>& positions, bool truncated, int threads) {
  return fitOver(
      objective, positions.size(), [&](std::size_t k) { return array.view(positions[k]); },
      truncated, threads);
}

}  // namespace forest
