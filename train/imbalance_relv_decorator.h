#pragma once

#include <deque>
#include <unordered_set>

#include "train/relevant_list_decorator.h"

namespace forest {

// Imbalanced training: every instance of the trained class stays in play. The positives are held
// here, apart from the inner list, and lead every traversal.
class ImbalanceRelvDecorator : public RelevantListDecorator {
 public:
  // Holds the instances of *positives (only read) in order, each identifier once; the inner list
  // is borrowed.
  ImbalanceRelvDecorator(int label, std::deque<InstanceRef>* positives, RelevantList* inner);

  // A positive joins the held ones unless its identifier is there already, so that membership
  // (asked of the held positives) agrees with the content; any other goes to the inner list.
  void addRelevant(const InstanceRef& x) override;
  // Positives (by label, the first of each identifier) replace the held ones; the rest resets the
  // inner list.
  void reset(std::deque<InstanceRef>& d) override;
  // A positive is asked of the held positives, any other instance of the inner list.
  bool inRelevantList(const InstanceRef& x) override;
  // All positives, then the inner traversal.
  void getTraverse(int n, std::deque<InstanceRef>* out) override;
  // The inner content appended, then each positive inserted at the front of out (so out starts
  // with the positives in reverse order).
  void getAll(std::deque<InstanceRef>* out) override;
  int size() override { return inner_->size() + static_cast<int>(positives_.size()); }

 private:
  // Appends x to the positives unless its identifier is held.
  void holdPositive(const InstanceRef& x);

  std::deque<InstanceRef> positives_;
  std::unordered_set<int> positiveIds_;
  int label_;
};

}  // namespace forest
