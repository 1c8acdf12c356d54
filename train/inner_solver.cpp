#include "train/inner_solver.h"

#include <utility>

#include "solvers/coordinate_descent.h"
#include "solvers/l2l1_svm.h"
#include "solvers/l2l2_svm.h"
#include "solvers/trust_region.h"

namespace forest {

Status buildInnerSolver(const Param& param, RandomGenerator& random, IterationObserver* observer,
                        const TrainingStreams& streams, InnerSolver* solver) {
  const double positiveCost = param.cost * param.weight;
  SolverOptions options;
  options.maxIter = param.inner_max_iter;
  options.tolerance = param.epsilon;
  // Without relaxation the one inner run is the whole training: it goes on to the optimum.
  options.untilConverged = param.method == 2;
  options.threads = param.threads;
  switch (param.solver) {
    case 0:
      solver->objective = std::make_unique<L2L1SVM>(positiveCost, param.cost, param.truncation);
      solver->optimizer = std::make_unique<CoordinateDescent>(solver->objective.get(), options,
                                                              random, streams.log, observer);
      break;
    case 1: {
      auto squaredHinge = std::make_unique<L2L2SVM>(positiveCost, param.cost, param.truncation);
      solver->optimizer =
          std::make_unique<TrustRegion>(squaredHinge.get(), options, streams.out, observer);
      solver->objective = std::move(squaredHinge);
      break;
    }
    case 2:
      solver->objective = std::make_unique<L2L2SVM>(positiveCost, param.cost, param.truncation);
      solver->optimizer = std::make_unique<CoordinateDescent>(solver->objective.get(), options,
                                                              random, streams.log, observer);
      break;
    default:
      return Status::error("unknown solver: -" + std::to_string(param.solver));
  }
  solver->objective->setClassWeights(param.class_weights);
  return Status::ok();
}

}  // namespace forest
