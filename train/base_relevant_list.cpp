#include "train/base_relevant_list.h"

#include <algorithm>

namespace forest {

void BaseRelevantList::addRelevant(const InstanceRef& x) {
  list.push_front(x);
  ids.insert(x.instanceId);
  cursor = (cursor + 1) % static_cast<int>(list.size());
}

void BaseRelevantList::reset(std::deque<InstanceRef>& d) {
  list.clear();
  ids.clear();
  for (const InstanceRef& x : d) {
    if (ids.insert(x.instanceId).second) list.push_back(x);
  }
  cursor = 0;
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
