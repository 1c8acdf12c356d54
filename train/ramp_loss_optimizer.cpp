/*
 * Alternates between selecting a working set under the current model and optimising on it, until
 * the selection is empty, the limit is reached or the observer stops it. The selector and the
 * inner optimizer meet only through the shared objective, which holds the model.
 */
#include "train/ramp_loss_optimizer.h"

#include <ostream>
#include <string>

#include "train/training_fit.h"

namespace forest {

RampLossOptimizer::RampLossOptimizer(Selector* selector, DataOptimizer* dataOptimizer,
                                     SVMObjective* objective, int maxIter,
                                     IterationObserver* observer)
    : selector_(selector),
      dataOptimizer_(dataOptimizer),
      objective_(objective),
      maxIter_(maxIter),
      observer_(observer) {}

int RampLossOptimizer::optimize() {
  int iter = 0;
  while (iter < maxIter_) {
    std::deque<Instance*>* workingSet = selector_->select(objective_);
    // The iteration is counted only after this test, so a selection that comes back empty is not
    // included in the result: two optimisations followed by an empty set return 2.
    if (workingSet == nullptr || workingSet->empty()) {
      const std::string reason = selector_->endReason();
      if (progress_ != nullptr && !reason.empty()) {
        progress_->stream() << "outer loop ended after " << iter << " iterations: " << reason
                            << "\n";
      }
      return iter;
    }
    ++iter;
    dataOptimizer_->setData(workingSet);
    dataOptimizer_->optimize();
    // No prediction made under the previous model may reach the next selection.
    objective_->clearPredCache();
    // The fit is measured only when a line is due, since it takes extra work over the working set.
    if (progress_ != nullptr && progress_->due()) {
      progress_->stream() << "outer iteration " << iter << ": objective "
                          << measureFit(objective_, *workingSet, true).objective << " on "
                          << workingSet->size() << " instances, " << progress_->elapsedSeconds()
                          << " s\n";
    }
    if (observerStops(observer_)) break;
  }
  return iter;
}

}  // namespace forest
