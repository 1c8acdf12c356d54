#pragma once

#include <algorithm>
#include <map>

#include "common/instance.h"
#include "common/instance_view.h"
#include "solvers/objective.h"

namespace testing_support {

// A coordinate-descent objective whose gradients are scripted per instance: it counts the visits
// (dualGradient calls) and steps, and a step sets the gradient to a scripted value afterwards.
class ScriptedObjective : public forest::CDSolvable {
 public:
  void script(const forest::Instance* x, double alpha, double G, double GAfterStep) {
    state_[x->instanceId] = {alpha, G, GAfterStep};
  }
  int visits(const forest::Instance* x) { return state_[x->instanceId].visits; }
  int steps(const forest::Instance* x) { return state_[x->instanceId].steps; }

  double dualGradient(const forest::InstanceView& x) override {
    ++state_[x.instanceId].visits;
    return state_[x.instanceId].G;
  }
  double projGrad(const forest::InstanceView& x, double G) override {  // the box [0, 1]
    double alpha = state_[x.instanceId].alpha;
    if (alpha == 0) return std::min(G, 0.0);
    if (alpha == 1) return std::max(G, 0.0);
    return G;
  }
  void updateCoordinate(const forest::InstanceView& x, double G) override {
    Entry& e = state_[x.instanceId];
    ++e.steps;
    e.G = e.GAfterStep;
  }

  void requestAlpha(int) override {}
  double getC(int) override { return 1.0; }
  double squaredNormW() override { return 0.0; }
  double loss(forest::Instance*) override { return 0.0; }
  double truncLoss(forest::Instance*) override { return 0.0; }
  double loss(double, int) override { return 0.0; }
  double truncLoss(double, int) override { return 0.0; }

 private:
  struct Entry {
    double alpha = 0, G = 0, GAfterStep = 0;
    int visits = 0, steps = 0;
  };
  std::map<int, Entry> state_;
};

}  // namespace testing_support
