#include "train/imbalance_relv_decorator.h"

ImbalanceRelvDecorator::ImbalanceRelvDecorator(int label, std::deque<Instance*>* positives,
                                               RelevantList* inner)
    : RelevantListDecorator(inner), label(label) {
  for (Instance* x : *positives) {
    this->positives.push_back(x);
    positiveIds.insert(x->instanceId);
  }
}

void ImbalanceRelvDecorator::reset(std::deque<Instance*>& d) {
  positives.clear();
  positiveIds.clear();
  std::deque<Instance*> others;
  for (Instance* x : d) {
    if (x->label == label) {
      positives.push_back(x);
      positiveIds.insert(x->instanceId);
    } else {
      others.push_back(x);
    }
  }
  inner->reset(others);
}

bool ImbalanceRelvDecorator::inRelvList(Instance* x) {
  if (x->label == label) return positiveIds.count(x->instanceId) != 0;
  return inner->inRelvList(x);
}

void ImbalanceRelvDecorator::getTraverse(int n, std::deque<Instance*>* out) {
  out->insert(out->end(), positives.begin(), positives.end());
  inner->getTraverse(n, out);
}

void ImbalanceRelvDecorator::getAll(std::deque<Instance*>* out) {
  inner->getAll(out);
  for (Instance* x : positives) out->push_front(x);
}

void ImbalanceRelvDecorator::addRelev(Instance* x) {
  if (x->label == label) positives.push_back(x);
  else inner->addRelv(x);
}
