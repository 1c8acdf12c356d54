#include "train/inner_solver.h"

#include "solvers/coordinate_descent.h"
#include "solvers/l2l1_svm.h"
#include "solvers/l2l2_svm.h"
#include "solvers/trust_region.h"

Status buildInnerSolver(const Param& param, InnerSolver* solver) {
  const double positiveCost = param.cost * param.weight;
  switch (param.solver) {
    case 0:
      solver->objective = std::make_unique<L2L1SVM>(positiveCost, param.cost, param.thd);
      solver->optimizer =
          std::make_unique<CoordinateDescent>(solver->objective.get(), param.inner_max_iter, param.epsilon);
      return Status::ok();
    case 1:
      solver->objective = std::make_unique<L2L2SVM>(positiveCost, param.cost, param.thd);
      solver->optimizer =
          std::make_unique<TrustRegion>(solver->objective.get(), param.inner_max_iter, param.epsilon);
      return Status::ok();
    case 2:
      solver->objective = std::make_unique<L2L2SVM>(positiveCost, param.cost, param.thd);
      solver->optimizer =
          std::make_unique<CoordinateDescent>(solver->objective.get(), param.inner_max_iter, param.epsilon);
      return Status::ok();
    default:
      return Status::error("unknown solver: -" + std::to_string(param.solver));
  }
}
