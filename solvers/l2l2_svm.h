#pragma once

#include <limits>

#include "solvers/class_cost_objective.h"

namespace forest {

// L2-regularised squared hinge loss (L2 loss), with per-class costs and a truncation point for the
// ramp loss:
//   primal  min_w 0.5 |w|^2 + sum_i C_i max(0, 1 - y_i w.x_i)^2
//   dual    min_alpha 0.5 alpha^T (Q + D) alpha - sum_i alpha_i,  alpha_i >= 0,
//           Q_ij = y_i y_j x_i.x_j,  D_ii = 1 / (2 C_i),  w = sum_i alpha_i y_i x_i.
// The coordinate gradient of alpha_i is G = y_i w.x_i - 1 + alpha_i / (2 C_i) and the diagonal is
// QD = x_i.x_i + 1 / (2 C_i).
class L2L2SVM : public ClassCostObjective {
 public:
  using ClassCostObjective::ClassCostObjective;
  using ClassCostObjective::loss;

  // max(0, 1 - y f)^2.
  double loss(double f, int label) override;

  // G = y f - 1 + alpha / (2C).
  double dualGradient(const InstanceView& x) override;
  // G projected on alpha >= 0: min(G, 0) at 0, G otherwise.
  double projGrad(const InstanceView& x, double G) override;
  // alpha = max(0, alpha - G / QD).
  void updateCoordinate(const InstanceView& x, double G) override;

  // Shrink statistics: kept for the interface; nothing feeds the sum, so no instance is shrinkable.
  bool isShrinkable(Instance* x) override { return false; }
  void clearShrinkStat() override;
  void updateShrinkCriteria() override;
  void cancelShrink() override;
  double projGradAvg() override;

 private:
  double shrinkThreshold_ = std::numeric_limits<double>::infinity();
  double projGradSum_ = 0.0;
  int projGradCount_ = 0;
};

}  // namespace forest
