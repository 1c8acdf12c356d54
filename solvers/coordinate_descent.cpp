#include "solvers/coordinate_descent.h"

#include <cmath>
#include <limits>
#include <utility>

namespace forest {

namespace {
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

CoordinateDescent::CoordinateDescent(CDSolvable* objective_, const SolverOptions& options,
                                     RandomGenerator& random_, std::ostream& progress_,
                                     IterationObserver* observer_)
    : objective(objective_),
      maxIter(options.maxIter),
      eps(options.tolerance),
      untilConverged(options.untilConverged),
      random(random_),
      progress(progress_),
      observer(observer_) {}

int CoordinateDescent::optimize() {
  std::deque<Instance*>& set = *data;
  const int n = static_cast<int>(set.size());
  int activeSize = n;
  int iter = 0;
  double upperBound = kInf;  // shrink an alpha at a bound whose G lies beyond these
  double lowerBound = -kInf;

  while (iter < maxIter) {
    double PGmax = -kInf;
    double PGmin = kInf;

    shuffleFront(set, activeSize, activeSize, random);

    for (int s = 0; s < activeSize; ++s) {
      Instance* x = set[s];
      double G = objective->dualGradient(x);
      double PG = objective->projGrad(x, G);
      if (PG == 0 && (G > upperBound || G < lowerBound)) {
        --activeSize;
        std::swap(set[s], set[activeSize]);
        --s;
      }
      // Comparisons rather than max/min, so that a NaN PG moves neither extreme.
      if (PG > PGmax) PGmax = PG;
      if (PG < PGmin) PGmin = PG;
      if (std::fabs(PG) > 1e-12) objective->updateCoordinate(x, PG);
    }

    if (printInfo && iter % 10 == 0) progress << '.';
    gap = PGmax - PGmin;
    ++iter;

    if (gap <= eps) {
      if (activeSize == n) {
        if (untilConverged && printInfo) progress << '*';
        return iter;
      }
      // The shrunk alphas were not checked in this pass: bring them all back, so that the next
      // pass checks the whole set. Without this, one shrink would keep the call from ever
      // converging and it would always run to the pass limit.
      activeSize = n;
      upperBound = kInf;
      lowerBound = -kInf;
    } else {
      upperBound = PGmax > 0 ? PGmax : kInf;
      lowerBound = PGmin < 0 ? PGmin : -kInf;
    }
    if (observerStops(observer)) return iter;
  }
  return iter;
}

}  // namespace forest
