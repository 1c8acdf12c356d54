#include "train/inner_solver.h"

#include <cassert>
#include <utility>

#include "solvers/coordinate_descent.h"
#include "solvers/l2l1_svm.h"
#include "solvers/l2l2_svm.h"
#include "solvers/trust_region.h"
#include "train/method_table.h"
#include "train/solver_table.h"

namespace forest {

void buildInnerSolver(const Param& param, RandomGenerator& random, IterationObserver* observer,
                      const TrainingStreams& streams, InnerSolver* solver) {
  const SolverEntry& entry = solverEntry(param.solver);
  const double positiveCost = param.cost * param.weight;
  SolverOptions options;
  options.maxIter = param.inner_max_iter;
  options.tolerance = param.epsilon;
  // Without relaxation the one inner run is the whole training: it goes on to the optimum.
  options.untilConverged = !methodEntry(param.method).relaxesLoss;
  options.threads = param.threads;
  L2L2SVM* squaredHinge = nullptr;
  if (entry.loss == Loss::kHinge) {
    solver->objective = std::make_unique<L2L1SVM>(positiveCost, param.cost, param.truncation);
  } else {
    auto objective = std::make_unique<L2L2SVM>(positiveCost, param.cost, param.truncation);
    squaredHinge = objective.get();
    solver->objective = std::move(objective);
  }
  if (entry.optimizer == InnerOptimizer::kDualCoordinateDescent) {
    solver->optimizer = std::make_unique<CoordinateDescent>(solver->objective.get(), options,
                                                            random, streams.log, observer);
  } else {
    // Newton steps need a loss with a second derivative.
    assert(squaredHinge != nullptr);
    // The trust-region solver's lines are its results: they go with the summary.
    solver->optimizer = std::make_unique<TrustRegion>(squaredHinge, options, streams.out, observer);
  }
  solver->objective->setClassWeights(param.class_weights);
}

}  // namespace forest
