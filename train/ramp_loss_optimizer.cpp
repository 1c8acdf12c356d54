#include "train/ramp_loss_optimizer.h"

#include "common/fatal.h"

RampLossOptimizer::RampLossOptimizer(Selector* selector_, DataOptimizer* dataOptimizer_, int maxIter_,
                                     IterationObserver* observer_)
    : selector(selector_), dataOptimizer(dataOptimizer_), maxIter(maxIter_), observer(observer_) {}

void RampLossOptimizer::setObjective(Objective* objective) { dataOptimizer->setObjective(objective); }

Objective* RampLossOptimizer::getObjective() { return dataOptimizer->getObjective(); }

int RampLossOptimizer::optimize() {
  auto* objective = dynamic_cast<SVMObjective*>(dataOptimizer->getObjective());
  if (objective == nullptr) fatal("Error: Only OutlierRemovable can be applied on RampLossOptimizer!");

  int iter = 0;
  while (iter < maxIter) {
    std::deque<Instance*>* workingSet = selector->select(objective);
    if (workingSet == nullptr || workingSet->empty()) return iter;
    ++iter;
    dataOptimizer->setData(workingSet);
    dataOptimizer->optimize();
    // No prediction made under the previous model may reach the next selection.
    objective->clearPredCache();
    if (observerStops(observer)) break;
  }
  return iter;
}
