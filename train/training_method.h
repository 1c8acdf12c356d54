#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "common/bias_feature.h"
#include "common/feature_map.h"
#include "common/instance.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/status.h"
#include "model/linear_svm.h"
#include "solvers/iteration_observer.h"
#include "solvers/objective.h"
#include "solvers/optimizer.h"
#include "train/param.h"
#include "train/training_fit.h"
#include "train/training_streams.h"

namespace forest {

// What the driver hands every training method (-s): the parameters and the objective and inner
// optimizer built for -S. The optimizer was built on the objective and the observer.
struct TrainingContext {
  const Param& param;
  SVMObjective* objective;
  DataOptimizer* optimizer;
  // What every training loop tells of its iterations (the model trace); may be null.
  IterationObserver* observer;
  // The one random generator of the run (the indexed method's search order; the optimizer has it).
  RandomGenerator* random;
  // Where the selectors and the methods write (the optimizer was given its stream).
  TrainingStreams streams;
  // The outer loops' progress lines (borrowed, may be null).
  ProgressLog* progress;
  // To be called once with the model as soon as it exists (it starts the model trace when one was
  // asked for); a failure ends the method with that error.
  std::function<Status(LinearSVM*)> modelCreated;
};

// What a training method leaves behind: the model, the iteration count of the summary and the fit
// of the trained model on its training data (for the indexed method, on the index's random sample).
struct TrainedModel {
  std::unique_ptr<LinearSVM> model;
  int iterations = 0;
  TrainingFit fit;
  // Why training stopped before its end, on an error it kept the model through (an instance that
  // could not be read back, memory that ran out); empty when it ran to its end.
  std::string stoppedEarlyBy;
};

// The bias feature of -B for training data of the given dimension (the data file's, or the index's
// feature count) into *bias: at that index, not enabled without -B. When the features were
// renumbered, originalIndices gives their original indices, which the model file is written with.
// An error when -B asks for the feature and the model's dimension, one more than the data's in the
// original numbering, would pass the largest int32: no scorer could read such a model.
Status biasFeatureFor(const Param& param, int dataDimension, const FeatureMap* originalIndices,
                      BiasFeature* bias);

// Creates the model of -m and -l for training data of the given dimension, one dimension larger
// and with the bias feature when -B asks for it. An error when that dimension cannot be formed, or
// when its weights do not fit in memory (the message names the dimension and the bytes).
Status createModel(const Param& param, int dataDimension, std::unique_ptr<LinearSVM>* out);

// The bootstrap optimisation shared by the ramp-loss methods: binds the objective to model and
// trains it on sample with progress marks and at least 1000 passes allowed. The iteration limit
// stays raised; the caller sets the one of its main loop.
void optimizeBootstrap(const TrainingContext& context, LinearSVM* model,
                       std::deque<Instance*>* sample);

}  // namespace forest
