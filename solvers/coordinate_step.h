#pragma once

#include <cmath>
#include <limits>

#include "common/instance_view.h"
#include "solvers/objective.h"

namespace forest {

// A projected gradient at most this large in magnitude moves no alpha: the step it would make is
// rounding noise, and skipping it spares the update of the weights.
constexpr double kNegligibleProjectedGradient = 1e-12;

// The gradient G of the dual objective in one alpha, and its projection PG onto the alpha's box,
// both measured before the step.
struct CoordinateStep {
  double G;
  double PG;
};

// One step of dual coordinate descent on the alpha of x: measures G and PG, and moves the alpha
// (and the weights) unless PG is negligible.
inline CoordinateStep stepCoordinate(CDSolvable& objective, const InstanceView& x) {
  const double G = objective.dualGradient(x);
  const double PG = objective.projGrad(x, G);
  if (std::fabs(PG) > kNegligibleProjectedGradient) objective.updateCoordinate(x, PG);
  return CoordinateStep{G, PG};
}

// The extremes of the projected gradients of one pass; the pass has converged when their gap is
// within the tolerance.
class PassExtremes {
 public:
  // Comparisons rather than max/min, so that a NaN PG moves neither extreme.
  void add(double PG) {
    if (PG > max_) max_ = PG;
    if (PG < min_) min_ = PG;
  }
  double max() const { return max_; }
  double min() const { return min_; }
  double gap() const { return max_ - min_; }

 private:
  double max_ = -std::numeric_limits<double>::infinity();
  double min_ = std::numeric_limits<double>::infinity();
};

// Shrinking: an alpha at a bound (PG zero) whose gradient points outward beyond the extremes of
// the pass before is unlikely to move, and is set aside until the active ones converge.
class ShrinkBounds {
 public:
  // Whether the alpha of step is to be set aside.
  bool shrinks(const CoordinateStep& step) const {
    return step.PG == 0 && (step.G > upper_ || step.G < lower_);
  }
  // The bounds for the pass after one with these extremes (an extreme on the wrong side of zero
  // sets aside nothing on its side).
  void tighten(const PassExtremes& pass) {
    upper_ = pass.max() > 0 ? pass.max() : kInfinity;
    lower_ = pass.min() < 0 ? pass.min() : -kInfinity;
  }
  // No alpha is set aside at the next pass.
  void release() {
    upper_ = kInfinity;
    lower_ = -kInfinity;
  }

 private:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();
  double upper_ = kInfinity;
  double lower_ = -kInfinity;
};

}  // namespace forest
