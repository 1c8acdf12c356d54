#pragma once

#include "train/relevant_list.h"

namespace forest {

// A relevant list that forwards every operation to an inner list it borrows; decorators derive
// from it and override what they change.
class RelevantListDecorator : public RelevantList {
 public:
  explicit RelevantListDecorator(RelevantList* inner) : inner(inner) {}
  RelevantListDecorator(const RelevantListDecorator&) = delete;
  RelevantListDecorator& operator=(const RelevantListDecorator&) = delete;

  void addRelevant(const InstanceRef& x) override { inner->addRelevant(x); }
  void reset(std::deque<InstanceRef>& d) override { inner->reset(d); }
  bool inRelevantList(const InstanceRef& x) override { return inner->inRelevantList(x); }
  void getTraverse(int n, std::deque<InstanceRef>* out) override { inner->getTraverse(n, out); }
  void getFront(int n, std::deque<InstanceRef>* out) override { inner->getFront(n, out); }
  void getAll(std::deque<InstanceRef>* out) override { inner->getAll(out); }
  int size() override { return inner->size(); }

 protected:
  RelevantList* inner;
};

}  // namespace forest
