/*
 * Splits a training set by label: instances of one label stay in a deque paired with an identifier
 * set, the rest go to the wrapped list. Additions and resets route by label, membership follows
 * the same split, and traversals join both parts.
 */
#include "train/imbalance_relv_decorator.h"

namespace forest {

ImbalanceRelvDecorator::ImbalanceRelvDecorator(int label, std::deque<InstanceRef>* positives,
                                               RelevantList* inner)
    : RelevantListDecorator(inner), label_(label) {
  for (const InstanceRef& x : *positives) holdPositive(x);
}

void ImbalanceRelvDecorator::holdPositive(const InstanceRef& x) {
  // The set's insert result decides the append, so both containers hold the same identifiers and
  // size() counts no duplicate.
  if (positiveIds_.insert(x.instanceId).second) positives_.push_back(x);
}

void ImbalanceRelvDecorator::addRelevant(const InstanceRef& x) {
  if (x.label != label_) {
    inner_->addRelevant(x);
    return;
  }
  holdPositive(x);
}

void ImbalanceRelvDecorator::reset(std::deque<InstanceRef>& d) {
  positives_.clear();
  positiveIds_.clear();
  std::deque<InstanceRef> others;
  for (const InstanceRef& x : d) {
    if (x.label == label_) {
      holdPositive(x);
    } else {
      others.push_back(x);
    }
  }
  inner_->reset(others);
}

bool ImbalanceRelvDecorator::inRelevantList(const InstanceRef& x) {
  if (x.label == label_) return positiveIds_.count(x.instanceId) != 0;
  return inner_->inRelevantList(x);
}

void ImbalanceRelvDecorator::getTraverse(int n, std::deque<InstanceRef>* out) {
  out->insert(out->end(), positives_.begin(), positives_.end());
  // n passes on unreduced: the positives come on top of whatever the inner list yields.
  inner_->getTraverse(n, out);
}

void ImbalanceRelvDecorator::getAll(std::deque<InstanceRef>* out) {
  inner_->getAll(out);
  // Held 1, 2 and inner 7 give 2, 1, 7 in an empty out.
  for (const InstanceRef& x : positives_) out->push_front(x);
}

}  // namespace forest
