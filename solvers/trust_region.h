#pragma once

#include <deque>
#include <ostream>

#include "common/instance.h"
#include "solvers/iteration_observer.h"
#include "solvers/l2l2_svm.h"
#include "solvers/objective.h"
#include "solvers/optimizer.h"

namespace forest {

// Primal trust-region Newton solver for the squared hinge loss over a working set:
//   min_w 0.5 |w|^2 + sum_i C_i max(0, 1 - y_i w.x_i)^2,
//   C_i = (Cp for positives, Cn otherwise) times the weight of the instance's class.
// It runs the TRON engine on the model's coefficient array in place (the scale factor is folded in
// first), so the model needs no alphas; the alpha table is neither read nor changed.
class TrustRegion : public WorkingSetOptimizer {
 public:
  // Works on objective (borrowed) and its model's weights. Its costs Cp and Cn are copied now: a
  // later setC does not reach this solver; its class weights are read at every optimize.
  // options.tolerance eps is the relative gradient tolerance |g(w)| <= eps' |g(0)|, with eps' = eps
  // min(positives, negatives) / l. The products with the working set run on up to options.threads
  // threads, as many as its size is worth (threadsForWork); the steps do not depend on it.
  // Iteration lines go to progress (borrowed); observer (borrowed, may be null) hears of every
  // step.
  TrustRegion(L2L2SVM* objective, const SolverOptions& options, std::ostream& progress,
              IterationObserver* observer = nullptr);
  TrustRegion(const TrustRegion&) = delete;
  TrustRegion& operator=(const TrustRegion&) = delete;

  // Newton steps on the working set until the gradient test, maxIter accepted steps or a numerical
  // warning. Until converged, warnings do not stop it; it ends at the gradient test,
  // after maxIter accepted or maxIter consecutive rejected steps. Ends early, as if finished, when
  // the observer says stop. Returns the number of accepted steps; an empty
  // working set returns 0 without a step.
  int optimize() override;
  void setMaxIter(int maxIter) override { maxIter_ = maxIter; }
  int getMaxIter() override { return maxIter_; }
  // Whether the last optimize stopped before maxIter accepted steps.
  bool reachTolerance() override { return reached_; }
  // Whether the engine writes its iteration lines on progress.
  void setPrintInfo(bool printInfo) override { printInfo_ = printInfo; }

  // Hessian products (CG iterations) of the last optimize, and the gradient test it ended with.
  long lastCGIterations() const { return cgIterations_; }
  double lastGradientNorm() const { return gradientNorm_; }
  double lastReferenceGradientNorm() const { return referenceGradientNorm_; }

 private:
  double eps_;
  bool untilConverged_;
  std::ostream& progress_;
  IterationObserver* observer_;
  double positiveCost_;
  double negativeCost_;
  int maxIter_;
  int threads_;
  L2L2SVM* objective_;
  bool reached_ = false;
  bool printInfo_ = false;
  long cgIterations_ = 0;
  double gradientNorm_ = 0.0;
  double referenceGradientNorm_ = 0.0;
};

}  // namespace forest
