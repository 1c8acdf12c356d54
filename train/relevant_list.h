#pragma once

#include <deque>

#include "common/instance.h"

// The instances that have mattered so far in indexed training, so that each working set can mix
// fresh instances from the index with a share of remembered ones and the index search can skip
// what is already held. Instances are identified by instanceId; pointers are borrowed, never owned.
// Every `out` argument is appended to, never cleared.
class RelevantList {
 public:
  virtual ~RelevantList() = default;
  // Remembers x.
  virtual void addRelv(Instance* x) = 0;
  // Replaces the whole content by d.
  virtual void reset(std::deque<Instance*>& d) = 0;
  // Whether an instance with x's identifier is remembered.
  virtual bool inRelvList(Instance* x) = 0;
  // Appends a share of the content (which share depends on the list).
  virtual void getTraverse(int n, std::deque<Instance*>* out) = 0;
  // Appends the first n entries. REQUIRES n <= size().
  virtual void getFront(int n, std::deque<Instance*>* out) = 0;
  // Appends everything.
  virtual void getAll(std::deque<Instance*>* out) = 0;
  virtual int size() = 0;
};
