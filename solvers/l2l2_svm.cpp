/*
 * Gives coordinate descent the squared hinge loss and the gradient, projection and step for one
 * alpha; the gradient and the step's divisor both carry the 1 / (2C) term and must change
 * together.
 */
#include "solvers/l2l2_svm.h"

#include <algorithm>

namespace forest {

double L2L2SVM::loss(double f, int label) {
  double margin = 1.0 - y(label) * f;
  return margin < 0 ? 0.0 : margin * margin;
}

double L2L2SVM::dualGradient(const InstanceView& x) {
  return y(x.label) * predict(x) - 1.0 + getAlpha(x.instanceId) / (2.0 * getC(x.label));
}

double L2L2SVM::projGrad(const InstanceView& x, double G) {
  // An exact test suffices for the bound, since the clip in updateCoordinate yields exactly 0.
  return getAlpha(x.instanceId) == 0 ? std::min(G, 0.0) : G;
}

void L2L2SVM::updateCoordinate(const InstanceView& x, double G) {
  // The cost term keeps QD positive even without features: with C = 1, alpha = 0 and G = -1, QD is
  // 0.5 and alpha becomes 2, where G is 0.
  double QD = x.squaredNorm + 0.5 / getC(x.label);
  updateAlpha(x, std::max(0.0, getAlpha(x.instanceId) - G / QD));
}

void L2L2SVM::clearShrinkStat() {
  projGradSum_ = 0.0;
  projGradCount_ = 0;
}

void L2L2SVM::updateShrinkCriteria() { shrinkThreshold_ = projGradSum_ / projGradCount_; }

void L2L2SVM::cancelShrink() { shrinkThreshold_ = std::numeric_limits<double>::infinity(); }

double L2L2SVM::projGradAvg() { return projGradSum_ / projGradCount_; }

}  // namespace forest
