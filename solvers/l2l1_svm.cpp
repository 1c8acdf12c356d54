#include "solvers/l2l1_svm.h"

#include <algorithm>

namespace forest {

double L2L1SVM::loss(double f, Instance* x) { return std::max(0.0, 1.0 - y(x) * f); }

double L2L1SVM::dualGradient(Instance* x) { return y(x) * predict(x) - 1.0; }

double L2L1SVM::projGrad(Instance* x, double G) {
  double alpha = getAlpha(x);
  if (alpha == 0) return std::min(G, 0.0);
  if (alpha == getC(x)) return std::max(G, 0.0);
  return G;
}

void L2L1SVM::updateCoordinate(Instance* x, double G) {
  double C = getC(x);
  double QD = x->features->squaredNorm();
  // An instance without features has QD = 0: the step is infinite and the clip puts alpha on a
  // bound.
  double alpha = std::min(C, std::max(0.0, getAlpha(x) - G / QD));
  updateAlpha(x, alpha);
}

}  // namespace forest
