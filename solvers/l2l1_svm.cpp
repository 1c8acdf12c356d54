#include "solvers/l2l1_svm.h"

#include <algorithm>

namespace forest {

double L2L1SVM::loss(double f, int label) { return std::max(0.0, 1.0 - y(label) * f); }

double L2L1SVM::dualGradient(const InstanceView& x) { return y(x.label) * predict(x) - 1.0; }

double L2L1SVM::projGrad(const InstanceView& x, double G) {
  double alpha = getAlpha(x.instanceId);
  if (alpha == 0) return std::min(G, 0.0);
  if (alpha == getC(x.label)) return std::max(G, 0.0);
  return G;
}

void L2L1SVM::updateCoordinate(const InstanceView& x, double G) {
  double C = getC(x.label);
  double QD = x.squaredNorm;
  // An instance without features has QD = 0: the step is infinite and the clip puts alpha on a
  // bound.
  double alpha = std::min(C, std::max(0.0, getAlpha(x.instanceId) - G / QD));
  updateAlpha(x, alpha);
}

}  // namespace forest
