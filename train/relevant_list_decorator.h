#pragma once

#include "train/relevant_list.h"

namespace forest {

// A relevant list that forwards every operation to an inner list it borrows; decorators derive
// from it and override what they change.
class RelevantListDecorator : public RelevantList {
 public:
  explicit RelevantListDecorator(RelevantList* inner) : inner_(inner) {}
  RelevantListDecorator(const RelevantListDecorator&) = delete;
  RelevantListDecorator& operator=(const RelevantListDecorator&) = delete;

  void addRelevant(const InstanceRef& x) override { inner_->addRelevant(x); }
  void reset(std::deque<InstanceRef>& d) override { inner_->reset(d); }
  bool inRelevantList(const InstanceRef& x) override { return inner_->inRelevantList(x); }
  void getTraverse(int n, std::deque<InstanceRef>* out) override { inner_->getTraverse(n, out); }
  void getFront(int n, std::deque<InstanceRef>* out) override { inner_->getFront(n, out); }
  void getAll(std::deque<InstanceRef>* out) override { inner_->getAll(out); }
  int size() override { return inner_->size(); }

 protected:
  RelevantList* inner_;
};

}  // namespace forest
