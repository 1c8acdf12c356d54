#include "solvers/l2l2_svm.h"

#include <algorithm>

namespace forest {

double L2L2SVM::loss(double f, Instance* x) {
  double margin = 1.0 - y(x) * f;
  return margin < 0 ? 0.0 : margin * margin;
}

double L2L2SVM::dualGradient(Instance* x) {
  return y(x) * predict(x) - 1.0 + getAlpha(x) / (2.0 * getC(x));
}

double L2L2SVM::projGrad(Instance* x, double G) { return getAlpha(x) == 0 ? std::min(G, 0.0) : G; }

void L2L2SVM::updateCoordinate(Instance* x, double G) {
  double QD = x->features->squaredNorm() + 0.5 / getC(x);
  updateAlpha(x, std::max(0.0, getAlpha(x) - G / QD));
}

void L2L2SVM::clearShrinkStat() {
  projGradSum = 0.0;
  projGradCount = 0;
}

void L2L2SVM::updateShrinkCriteria() { shrinkThreshold = projGradSum / projGradCount; }

void L2L2SVM::cancelShrink() { shrinkThreshold = std::numeric_limits<double>::infinity(); }

double L2L2SVM::projGradAvg() { return projGradSum / projGradCount; }

}  // namespace forest
