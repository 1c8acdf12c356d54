#include "train/imbalance_relv_decorator.h"

namespace forest {

ImbalanceRelvDecorator::ImbalanceRelvDecorator(int label, std::deque<InstanceRef>* positives,
                                               RelevantList* inner)
    : RelevantListDecorator(inner), label(label) {
  for (const InstanceRef& x : *positives) holdPositive(x);
}

void ImbalanceRelvDecorator::holdPositive(const InstanceRef& x) {
  if (positiveIds.insert(x.instanceId).second) positives.push_back(x);
}

void ImbalanceRelvDecorator::addRelevant(const InstanceRef& x) {
  if (x.label != label) {
    inner->addRelevant(x);
    return;
  }
  holdPositive(x);
}

void ImbalanceRelvDecorator::reset(std::deque<InstanceRef>& d) {
  positives.clear();
  positiveIds.clear();
  std::deque<InstanceRef> others;
  for (const InstanceRef& x : d) {
    if (x.label == label) {
      holdPositive(x);
    } else {
      others.push_back(x);
    }
  }
  inner->reset(others);
}

bool ImbalanceRelvDecorator::inRelevantList(const InstanceRef& x) {
  if (x.label == label) return positiveIds.count(x.instanceId) != 0;
  return inner->inRelevantList(x);
}

void ImbalanceRelvDecorator::getTraverse(int n, std::deque<InstanceRef>* out) {
  out->insert(out->end(), positives.begin(), positives.end());
  inner->getTraverse(n, out);
}

void ImbalanceRelvDecorator::getAll(std::deque<InstanceRef>* out) {
  inner->getAll(out);
  for (const InstanceRef& x : positives) out->push_front(x);
}

}  // namespace forest
