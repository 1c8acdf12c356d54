#pragma once

#include "common/instance.h"
#include "common/sparse_vector.h"

namespace forest {

// What the solvers read of one instance, wherever it is stored (an Instance of its own, a stretch
// of an InstanceArray): its identifier (which keys its alpha), its label, its features and their
// squared norm. A view borrows the features; it is valid while their storage is unchanged.
struct InstanceView {
  int instanceId = 0;
  int label = 0;
  FeatureSpan features;
  double squaredNorm = 0.0;

  static InstanceView of(Instance& x) {
    return InstanceView{x.instanceId, x.label, x.features->span(), x.features->squaredNorm()};
  }
};

}  // namespace forest
