#pragma once

#include "common/status.h"
#include "train/param.h"
#include "train/training_method.h"

namespace forest {

// Trains with the method of context.param (0 from the index, 1 CCCP, 2 without relaxation).
Status runMethod(const TrainingContext& context, TrainedModel* result);

// forestFit once its command line is read: builds the objective and inner optimizer, runs the
// chosen training method, prints the summary on standard output and saves the model file; with
// -l all it does so for every class of the data file and saves one multiclass model file, with -v
// it cross-validates (over the cost grid with -C) and saves nothing. The random generator is
// seeded from FOREST_SEED, or the time. The driver holds its own copy of the parameters for the
// whole run.
Status runForestFit(Param param);

}  // namespace forest
