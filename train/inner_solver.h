#pragma once

#include <memory>

#include "common/random.h"
#include "solvers/iteration_observer.h"
#include "solvers/objective.h"
#include "solvers/optimizer.h"
#include "train/param.h"
#include "train/training_streams.h"

namespace forest {

// The objective and the inner optimizer that -S chooses; built once, used by every training step.
struct InnerSolver {
  std::unique_ptr<SVMObjective> objective;
  std::unique_ptr<DataOptimizer> optimizer;
};

// Builds the pair of param.solver's row of the solver table (its loss and its optimizer). Positives
// cost cost * weight, negatives cost, each times the weight of its class in class_weights (with
// balanced_class_weights the training method sets those from its data); losses are truncated at
// 1 + truncation; the optimizer gets the inner iteration limit, the tolerance, random, observer
// (may be null) and the stream of its progress lines (coordinate descent: streams.log, the
// trust-region solver: streams.out), all borrowed.
void buildInnerSolver(const Param& param, RandomGenerator& random, IterationObserver* observer,
                      const TrainingStreams& streams, InnerSolver* solver);

}  // namespace forest
