/*
 * Assembles the solver and context of one training run and runs the chosen method on them in the
 * calling process. The context points into the object itself, which must therefore outlive the
 * run.
 */
#include "tests/support/in_process_training.h"

#include "train/forest_fit.h"

namespace testing_support {

using namespace forest;

InProcessTraining::InProcessTraining(const Param& param, uint32_t seed)
    : param_(param), random_(seed) {
  // The solver gets the generator that the context later points to, so building and running share
  // one sequence of draws.
  buildInnerSolver(param_, random_, nullptr, streams_, &solver_);
}

Status InProcessTraining::run(TrainedModel* result) {
  const TrainingContext context{param_,
                                solver_.objective.get(),
                                solver_.optimizer.get(),
                                nullptr,
                                &random_,
                                streams_,
                                nullptr,
                                [](LinearSVM*) { return Status::ok(); }};
  return runMethod(context, result);
}

Status trainInProcess(const Param& param, uint32_t seed, TrainedModel* result) {
  InProcessTraining training(param, seed);
  return training.run(result);
}

}  // namespace testing_support
