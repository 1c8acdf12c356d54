#include "solvers/trust_region.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/thread_count.h"
#include "common/thread_team.h"
#include "solvers/l2r_l2_svc_fun.h"
#include "solvers/tron.h"

namespace forest {

TrustRegion::TrustRegion(L2L2SVM* objective_, const SolverOptions& options, std::ostream& progress_,
                         IterationObserver* observer_)
    : eps(options.tolerance),
      untilConverged(options.untilConverged),
      progress(progress_),
      observer(observer_),
      maxIter(options.maxIter),
      threads(options.threads),
      objective(objective_) {
  positiveCost = objective->positiveCost();
  negativeCost = objective->negativeCost();
}

int TrustRegion::optimize() {
  SVM* model = objective->getModel();
  // The engine works on the coefficients as the effective weights.
  WeightVector& weights = model->weights();
  weights.foldScale();
  double* w = weights.coefficients();
  const int dimension = static_cast<int>(weights.dimension());

  cgIterations = 0;
  gradientNorm = referenceGradientNorm = 0.0;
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
    C.push_back((positive ? positiveCost : negativeCost) * objective->classWeight(label));
    y.push_back(positive ? 1.0 : -1.0);
    positives += positive;
    nonZeros += row.size();
  };
  if (array != nullptr) {
    for (int p : *positions) addRow(array->label(p), array->features(p));
  } else if (data != nullptr) {
    for (Instance* x : *data) addRow(x->label, x->features->span());
  }
  if (features.empty()) {
    // Nothing to fit: no engine, and no tolerance of 0 / 0.
    reached = true;
    return 0;
  }
  const int l = static_cast<int>(features.size());
  const double tolerance = eps * std::min(positives, l - positives) / l;
  int steps = 0;
  // The products run on a thread per kNonZerosPerThread non-zeros of the working set, which sleep
  // between products; the engine's own steps run on this thread. Until converged the engine runs on
  // through its warnings (tolerance -1); this loop then ends the run at the gradient test, or when
  // maxIter steps in a row are rejected.
  withThreadTeam(threadsForWork(threads, nonZeros, kNonZerosPerThread), [&](ThreadTeam& team) {
    l2r_l2_svc_fun fun(std::move(features), std::move(y), dimension, C.data(), &team);
    TRON tron(&fun, untilConverged ? -1.0 : tolerance, maxIter, printInfo ? &progress : nullptr);
    tron.initial(w);
    bool goOn = !(untilConverged && tron.meetsGradientTest(tolerance));
    int rejectedInARow = 0;
    while (goOn) {
      int accepted = tron.getIter();
      if (!tron.update(w) || observerStops(observer)) break;
      if (untilConverged) {
        rejectedInARow = (tron.getIter() == accepted) ? rejectedInARow + 1 : 0;
        goOn = !tron.meetsGradientTest(tolerance) && rejectedInARow < maxIter;
      }
    }
    cgIterations = tron.totalCGIterations();
    gradientNorm = tron.gradientNorm();
    referenceGradientNorm = tron.referenceGradientNorm();
    tron.finalize();
    steps = tron.getIter();
  });
  reached = steps < maxIter;

  weights.recomputeSquaredNorm();
  return steps;
}

}  // namespace forest
