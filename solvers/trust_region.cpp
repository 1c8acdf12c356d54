#include "solvers/trust_region.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/thread_count.h"
#include "common/thread_team.h"
#include "solvers/l2r_l2_svc_fun.h"
#include "solvers/tron.h"

namespace forest {

TrustRegion::TrustRegion(L2L2SVM* objective, const SolverOptions& options, std::ostream& progress,
                         IterationObserver* observer)
    : eps_(options.tolerance),
      untilConverged_(options.untilConverged),
      progress_(progress),
      observer_(observer),
      maxIter_(options.maxIter),
      threads_(options.threads),
      objective_(objective) {
  positiveCost_ = objective->positiveCost();
  negativeCost_ = objective->negativeCost();
}

int TrustRegion::optimize() {
  SVM* model = objective_->getModel();
  // The engine works on the coefficients as the effective weights.
  WeightVector& weights = model->weights();
  weights.foldScale();
  double* w = weights.coefficients();
  const int dimension = static_cast<int>(weights.dimension());

  cgIterations_ = 0;
  gradientNorm_ = referenceGradientNorm_ = 0.0;
  // The rows of the working set, of either kind, with their costs and signs.
  const int classId = model->getClassId();
  std::vector<FeatureSpan> features;
  std::vector<double> C;
  std::vector<double> y;
  int positives = 0;
  std::size_t nonZeros = 0;
  const auto addRow = [&](int label, FeatureSpan row) {
    const bool positive = label == classId;
    features.push_back(row);
    C.push_back((positive ? positiveCost_ : negativeCost_) * objective_->classWeight(label));
    y.push_back(positive ? 1.0 : -1.0);
    positives += positive;
    nonZeros += row.size();
  };
  if (array_ != nullptr) {
    for (int p : *positions_) addRow(array_->label(p), array_->features(p));
  } else if (data_ != nullptr) {
    for (Instance* x : *data_) addRow(x->label, x->features->span());
  }
  if (features.empty()) {
    // Nothing to fit: no engine, and no tolerance of 0 / 0.
    reached_ = true;
    return 0;
  }
  const int l = static_cast<int>(features.size());
  const double tolerance = eps_ * std::min(positives, l - positives) / l;
  int steps = 0;
  // The products run on a thread per kNonZerosPerThread non-zeros of the working set, which sleep
  // between products; the engine's own steps run on this thread. Until converged the engine runs on
  // through its warnings (tolerance -1); this loop then ends the run at the gradient test, or when
  // maxIter steps in a row are rejected.
  withThreadTeam(threadsForWork(threads_, nonZeros, kNonZerosPerThread), [&](ThreadTeam& team) {
    l2r_l2_svc_fun fun(std::move(features), std::move(y), dimension, C.data(), &team);
    TRON tron(&fun, untilConverged_ ? -1.0 : tolerance, maxIter_,
              printInfo_ ? &progress_ : nullptr);
    tron.initial(w);
    bool goOn = !(untilConverged_ && tron.meetsGradientTest(tolerance));
    int rejectedInARow = 0;
    while (goOn) {
      int accepted = tron.getIter();
      if (!tron.update(w) || observerStops(observer_)) break;
      if (untilConverged_) {
        rejectedInARow = (tron.getIter() == accepted) ? rejectedInARow + 1 : 0;
        goOn = !tron.meetsGradientTest(tolerance) && rejectedInARow < maxIter_;
      }
    }
    cgIterations_ = tron.totalCGIterations();
    gradientNorm_ = tron.gradientNorm();
    referenceGradientNorm_ = tron.referenceGradientNorm();
    tron.finalize();
    steps = tron.getIter();
  });
  reached_ = steps < maxIter_;

  weights.recomputeSquaredNorm();
  return steps;
}

}  // namespace forest
