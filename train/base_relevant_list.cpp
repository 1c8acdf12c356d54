#include "train/base_relevant_list.h"

#include <algorithm>

namespace forest {

void BaseRelevantList::addRelevant(const InstanceRef& x) {
  if (!hold(x.instanceId)) return;
  list.push_front(x);
  cursor = (cursor + 1) % static_cast<int>(list.size());
}

void BaseRelevantList::reset(std::deque<InstanceRef>& d) {
  for (const InstanceRef& x : list) held[x.instanceId] = false;
  list.clear();
  for (const InstanceRef& x : d) {
    if (hold(x.instanceId)) list.push_back(x);
  }
  cursor = 0;
}

bool BaseRelevantList::hold(int id) {
  const std::size_t at = static_cast<std::size_t>(id);
  if (at >= held.size()) held.resize(std::max(at + 1, 2 * held.size()));
  if (held[at]) return false;
  held[at] = true;
  return true;
}

void BaseRelevantList::getTraverse(int n, std::deque<InstanceRef>* out) {
  int m = std::min(n, size());
  for (int i = 0; i < m; ++i) {
    out->push_back(list[cursor]);
    cursor = (cursor + 1) % size();
  }
}

void BaseRelevantList::getFront(int n, std::deque<InstanceRef>* out) {
  for (int i = 0; i < n; ++i) out->push_back(list[i]);
}

void BaseRelevantList::getAll(std::deque<InstanceRef>* out) { getFront(size(), out); }

}  // namespace forest
