#include "tests/support/in_process_training.h"

#include <sstream>

#include "common/random.h"
#include "train/in_memory_methods.h"
#include "train/indexed_method.h"
#include "train/inner_solver.h"

namespace testing_support {

using namespace forest;

Status trainInProcess(const Param& param, uint32_t seed, TrainedModel* result) {
  RandomGenerator random(seed);
  std::ostringstream out, log;
  const TrainingStreams streams{out, log};
  InnerSolver solver;
  Status status = buildInnerSolver(param, random, nullptr, streams, &solver);
  if (!status.isOk()) return status;
  const TrainingContext context{param,
                                solver.objective.get(),
                                solver.optimizer.get(),
                                nullptr,
                                &random,
                                streams,
                                nullptr,
                                [](LinearSVM*) { return Status::ok(); }};
  switch (param.method) {
    case 0:
      return runIndexedMethod(context, result);
    case 1:
      return runCCCPMethod(context, result);
    default:
      return runNoRelaxationMethod(context, result);
  }
}

}  // namespace testing_support
