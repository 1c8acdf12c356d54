#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "common/random.h"
#include "common/status.h"
#include "train/inner_solver.h"
#include "train/param.h"
#include "train/training_method.h"

namespace testing_support {

// What forestFit builds for one training run, in process: one random generator seeded with seed,
// the inner solver and the training context, no model trace, progress kept in memory. Building it
// and running it are two steps, so that a test can measure the run alone.
class InProcessTraining {
 public:
  InProcessTraining(const forest::Param& param, uint32_t seed);
  InProcessTraining(const InProcessTraining&) = delete;
  InProcessTraining& operator=(const InProcessTraining&) = delete;

  // Runs the method of param (0, 1 or 2); an error when the solver could not be built.
  forest::Status run(forest::TrainedModel* result);
  // What the run wrote on its progress stream.
  std::string log() const { return log_.str(); }

 private:
  const forest::Param& param_;
  forest::RandomGenerator random_;
  std::ostringstream out_, log_;
  const forest::TrainingStreams streams_{out_, log_};
  forest::InnerSolver solver_;
};

// Builds and runs in one step: trains as forestFit does for param, progress swallowed.
forest::Status trainInProcess(const forest::Param& param, uint32_t seed,
                              forest::TrainedModel* result);

}  // namespace testing_support
