#include "train/ramp_loss_optimizer.h"

#include <ostream>
#include <string>

#include "train/training_fit.h"

namespace forest {

RampLossOptimizer::RampLossOptimizer(Selector* selector_, DataOptimizer* dataOptimizer_,
                                     SVMObjective* objective_, int maxIter_,
                                     IterationObserver* observer_)
    : selector(selector_),
      dataOptimizer(dataOptimizer_),
      objective(objective_),
      maxIter(maxIter_),
      observer(observer_) {}

int RampLossOptimizer::optimize() {
  int iter = 0;
  while (iter < maxIter) {
    std::deque<Instance*>* workingSet = selector->select(objective);
    if (workingSet == nullptr || workingSet->empty()) {
      const std::string reason = selector->endReason();
      if (progress != nullptr && !reason.empty()) {
        progress->stream() << "outer loop ended after " << iter << " iterations: " << reason
                           << "\n";
      }
      return iter;
    }
    ++iter;
    dataOptimizer->setData(workingSet);
    dataOptimizer->optimize();
    // No prediction made under the previous model may reach the next selection.
    objective->clearPredCache();
    if (progress != nullptr && progress->due()) {
      progress->stream() << "outer iteration " << iter << ": objective "
                         << measureFit(objective, *workingSet, true).objective << " on "
                         << workingSet->size() << " instances, " << progress->elapsedSeconds()
                         << " s\n";
    }
    if (observerStops(observer)) break;
  }
  return iter;
}

}  // namespace forest
