#pragma once

#include "train/base_relevant_list.h"

namespace forest {

// A relevant list whose every traversal is the whole list (for the trust-region solver, which
// trains on everything it remembers).
class SelectAllRelvList : public BaseRelevantList {
 public:
  // Appends the whole list; n is ignored and the cursor does not move.
  void getTraverse(int n, std::deque<InstanceRef>* out) override { getAll(out); }
};

}  // namespace forest
