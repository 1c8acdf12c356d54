#pragma once

#include <deque>
#include <vector>

#include "train/relevant_list.h"

namespace forest {

// A relevant list traversed as a rotating window: new instances go to the front and the cursor
// moves with them, so each traversal resumes where the previous one stopped.
class BaseRelevantList : public RelevantList {
 public:
  BaseRelevantList() = default;
  BaseRelevantList(const BaseRelevantList&) = delete;
  BaseRelevantList& operator=(const BaseRelevantList&) = delete;

  // Inserts x at the front unless its identifier is held already (the list never holds more
  // entries than there are instances); the cursor keeps pointing at the same entry.
  void addRelevant(const InstanceRef& x) override;
  // Keeps d's order, dropping later duplicates by identifier; the traversal restarts at the front.
  void reset(std::deque<InstanceRef>& d) override;
  bool inRelevantList(const InstanceRef& x) override { return holds(x.instanceId); }
  // Appends min(n, size()) entries from the cursor on, wrapping around; each entry at most once.
  void getTraverse(int n, std::deque<InstanceRef>* out) override;
  void getFront(int n, std::deque<InstanceRef>* out) override;
  // getFront(size(), out) through the virtual operations.
  void getAll(std::deque<InstanceRef>* out) override;
  int size() override { return static_cast<int>(list_.size()); }

  // Position in the list where the next traversal starts.
  int traverseCursor() const { return cursor_; }

 private:
  bool holds(int id) const { return static_cast<std::size_t>(id) < held_.size() && held_[id]; }
  // Marks id as held; returns whether it was not held before.
  bool hold(int id);

  std::deque<InstanceRef> list_;
  // One bit per identifier up to the largest held: the list is asked about every instance a search
  // visits and a check reads, and it may hold most of the index, where a bit is a small fraction
  // of what a hash set takes per entry.
  std::vector<bool> held_;
  int cursor_ = 0;
};

}  // namespace forest
