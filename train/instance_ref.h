#pragma once

#include "common/instance.h"

namespace forest {

// What indexed training remembers of an instance in place of the instance itself: the identifier,
// by which the index reads it back when the cache no longer holds it, and the label, which gives
// its class and cost. Eight bytes, so that remembering every instance of a large index stays cheap.
struct InstanceRef {
  int instanceId = 0;
  int label = 0;

  static InstanceRef of(const Instance& x) { return InstanceRef{x.instanceId, x.label}; }
  bool operator==(const InstanceRef& other) const {
    return instanceId == other.instanceId && label == other.label;
  }
};

}  // namespace forest
