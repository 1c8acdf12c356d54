#pragma once

#include <deque>

#include "train/instance_ref.h"

namespace forest {

// The instances that have mattered so far in indexed training, so that each working set can mix
// fresh instances from the index with a share of remembered ones and the index search can skip
// what is already remembered. Entries are references (identifier and label), never instances: the
// list costs a few bytes per entry however large the instances are. Membership goes by identifier.
// Every `out` argument is appended to, never cleared.
class RelevantList {
 public:
  virtual ~RelevantList() = default;
  // Remembers x.
  virtual void addRelevant(const InstanceRef& x) = 0;
  // Replaces the whole content by d.
  virtual void reset(std::deque<InstanceRef>& d) = 0;
  // Whether an instance with x's identifier is remembered.
  virtual bool inRelevantList(const InstanceRef& x) = 0;
  // Appends a share of the content (which share depends on the list).
  virtual void getTraverse(int n, std::deque<InstanceRef>* out) = 0;
  // Appends the first n entries. REQUIRES n <= size().
  virtual void getFront(int n, std::deque<InstanceRef>* out) = 0;
  // Appends everything.
  virtual void getAll(std::deque<InstanceRef>* out) = 0;
  virtual int size() = 0;
};

}  // namespace forest
