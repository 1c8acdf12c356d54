/*
 * Keeps a duplicate-free deque of instances beside a bitmap, indexed by identifier, of those held.
 * Additions and resets pass through hold(), which keeps the two in step, and traversals move a
 * wrapping cursor.
 */
#include "train/base_relevant_list.h"

#include <algorithm>

namespace forest {

void BaseRelevantList::addRelevant(const InstanceRef& x) {
  if (!hold(x.instanceId)) return;
  list_.push_front(x);
  // The push shifts every entry by one, so cursor 2 becomes 3; for the first entry, 1 % 1 keeps it
  // at 0.
  cursor_ = (cursor_ + 1) % static_cast<int>(list_.size());
}

void BaseRelevantList::reset(std::deque<InstanceRef>& d) {
  for (const InstanceRef& x : list_) held_[x.instanceId] = false;
  list_.clear();
  for (const InstanceRef& x : d) {
    if (hold(x.instanceId)) list_.push_back(x);
  }
  cursor_ = 0;
}

bool BaseRelevantList::hold(int id) {
  const std::size_t at = static_cast<std::size_t>(id);
  // At least doubles, so rising identifiers do not resize on each addition.
  if (at >= held_.size()) held_.resize(std::max(at + 1, 2 * held_.size()));
  if (held_[at]) return false;
  held_[at] = true;
  return true;
}

void BaseRelevantList::getTraverse(int n, std::deque<InstanceRef>* out) {
  int m = std::min(n, size());
  for (int i = 0; i < m; ++i) {
    out->push_back(list_[cursor_]);
    cursor_ = (cursor_ + 1) % size();
  }
}

void BaseRelevantList::getFront(int n, std::deque<InstanceRef>* out) {
  for (int i = 0; i < n; ++i) out->push_back(list_[i]);
}

void BaseRelevantList::getAll(std::deque<InstanceRef>* out) { getFront(size(), out); }

}  // namespace forest
