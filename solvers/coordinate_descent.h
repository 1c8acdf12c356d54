#pragma once

#include <deque>
#include <limits>
#include <ostream>
#include <vector>

#include "common/instance.h"
#include "common/instance_array.h"
#include "common/random.h"
#include "solvers/iteration_observer.h"
#include "solvers/objective.h"
#include "solvers/optimizer.h"

namespace forest {

// Dual coordinate descent for the L2-regularised SVM over a working set:
//   min_alpha 0.5 alpha^T Qbar alpha - sum_i alpha_i  over the objective's box (0 <= alpha_i <= C_i
//   for the hinge loss, alpha_i >= 0 for the squared hinge loss), w = sum_i alpha_i y_i x_i.
// Each pass visits the active instances in a fresh random order and steps on every alpha whose
// projected gradient PG is not zero; alphas at a bound whose gradient G points outward beyond the
// last pass's extreme PG are shrunk (set aside). When the active instances have converged, the
// shrunk ones come back for a pass over the whole set, and the call ends when that pass converges.
// The alphas live in the model, so every call starts from the previous solution.
class CoordinateDescent : public WorkingSetOptimizer {
 public:
  // Works on objective (borrowed). options.tolerance is the gap eps;
  // options.untilConverged marks the converged end. The pass orders are drawn from random; the
  // progress marks go to progress; observer (may be null) hears of every pass. All are borrowed.
  CoordinateDescent(CDSolvable* objective, const SolverOptions& options, RandomGenerator& random,
                    std::ostream& progress, IterationObserver* observer = nullptr);
  CoordinateDescent(const CoordinateDescent&) = delete;
  CoordinateDescent& operator=(const CoordinateDescent&) = delete;

  // Passes over the working set (reordering it in place: the deque of instances or the positions
  // in the array, whichever was set last) until the gap max PG - min PG of a pass over the whole
  // set is at most eps, or maxIter passes (also until converged, so that no input makes a run
  // endless). Ends early, as if finished, when the observer says stop. Returns the
  // number of passes.
  int optimize() override;
  void setMaxIter(int maxIter) override { maxIter_ = maxIter; }
  int getMaxIter() override { return maxIter_; }

  // Whether the last pass's gap was at most eps (false before any pass).
  bool reachTolerance() override { return eps_ >= gap_; }
  // Whether progress marks are written: "." every 10 passes, "*" at the converged end of a run
  // until converged.
  void setPrintInfo(bool printInfo) override { printInfo_ = printInfo; }

  // The gap of the last pass.
  double lastGap() const { return gap_; }

 private:
  // The passes over a working set of either kind (see the .cpp file).
  template <typename WorkingSet>
  int passes(WorkingSet set);

  CDSolvable* objective_ = nullptr;
  int maxIter_;
  double eps_;
  bool untilConverged_;
  RandomGenerator& random_;
  std::ostream& progress_;
  IterationObserver* observer_;
  double gap_ = std::numeric_limits<double>::infinity();
  bool printInfo_ = false;
};

}  // namespace forest
