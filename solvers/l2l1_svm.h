#pragma once

#include "solvers/class_cost_objective.h"

namespace forest {

// L2-regularised hinge loss (L1 loss), with per-class costs and a truncation point for the ramp
// loss:
//   primal  min_w 0.5 |w|^2 + sum_i C_i max(0, 1 - y_i w.x_i)
//   dual    min_alpha 0.5 alpha^T Q alpha - sum_i alpha_i,  0 <= alpha_i <= C_i,
//           Q_ij = y_i y_j x_i.x_j,  w = sum_i alpha_i y_i x_i.
// The coordinate gradient of alpha_i is G = y_i w.x_i - 1 and the diagonal is QD = x_i.x_i.
class L2L1SVM : public ClassCostObjective {
 public:
  using ClassCostObjective::ClassCostObjective;
  using ClassCostObjective::loss;

  // max(0, 1 - y f).
  double loss(double f, int label) override;

  // G = y f - 1.
  double dualGradient(const InstanceView& x) override;
  // G projected on the box [0, C]: min(G, 0) at 0, max(G, 0) at C, G inside.
  double projGrad(const InstanceView& x, double G) override;
  // alpha = min(C, max(0, alpha - G / QD)).
  void updateCoordinate(const InstanceView& x, double G) override;

  // The hinge objective shrinks nothing through this interface.
  bool isShrinkable(Instance* x) override { return false; }
  void clearShrinkStat() override {}
  void updateShrinkCriteria() override {}
  void cancelShrink() override {}
  double projGradAvg() override { return 0.0; }
};

}  // namespace forest
