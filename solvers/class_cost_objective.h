#pragma once

#include <algorithm>
#include <utility>

#include "solvers/objective.h"

namespace forest {

// What both SVM objectives share: a cost per side (positives: the class id) times a weight per
// class, C_i = (Cp or Cn) W_label, and the truncation point 1 + truncation of the ramp loss. The
// loss itself and the dual step are the subclass's.
class ClassCostObjective : public SVMObjective {
 public:
  // C of positives and of negatives; losses are truncated at 1 + truncationThreshold. The model is
  // bound later with setModel.
  ClassCostObjective(double positiveCost, double negativeCost, double truncationThreshold)
      : Cp_(positiveCost), Cn_(negativeCost), truncation_(truncationThreshold) {}

  void setC(double positiveCost, double negativeCost) override {
    Cp_ = positiveCost;
    Cn_ = negativeCost;
  }
  void setClassWeights(ClassWeights weights) override { classWeights_ = std::move(weights); }
  double positiveCost() const { return Cp_; }
  double negativeCost() const { return Cn_; }
  // W_label.
  double classWeight(int label) const { return classWeights_.of(label); }
  double truncationThreshold() const { return truncation_; }

  // C_i by the instance's class (a weight of 1 leaves the cost exactly as it is).
  double getC(int label) override { return (y(label) == 1 ? Cp_ : Cn_) * classWeights_.of(label); }
  using Objective::getC;
  using Objective::loss;
  using Objective::truncLoss;
  // The loss at x's decision value under the current model.
  double loss(Instance* x) override { return loss(predict(x), x); }
  // min(loss, 1 + threshold): the cap is 1 + threshold for either loss, not its square.
  double truncLoss(double f, int label) override {
    return std::min(loss(f, label), 1.0 + truncation_);
  }
  double truncLoss(Instance* x) override { return truncLoss(predict(x), x); }

 protected:
  double Cp_;
  double Cn_;
  ClassWeights classWeights_;
  double truncation_;
};

}  // namespace forest
