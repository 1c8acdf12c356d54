#pragma once

#include "common/settings.h"
#include "common/status.h"
#include "train/param.h"
#include "train/training_method.h"

namespace forest {

// Trains with the method of context.param, as its row of the method table says.
Status runMethod(const TrainingContext& context, TrainedModel* result);

// Refuses a model file (or trace directory, with -t) that would write over what training reads:
// the data file, or, from an index (-s 0), any file of the index directory or a new name in it.
// Run before anything is written, the checks of the outputs included.
Status checkOutputsAreNoInputs(const Param& param);

// forestFit once its command line and settings are read: starts the threads the settings ask for,
// builds the objective and inner optimizer, runs the chosen training method, prints the summary on
// standard output and saves the model file; with -l all it does so for every class of the data file
// and saves one multiclass model file, with -v it cross-validates (over the cost grid with -C) and
// saves nothing. The random generator is seeded from FOREST_SEED, or the time, and a run that
// succeeds ends with "seed= N" on standard error (also with -q). A bootstrap sample larger than the
// cache of training from the index is warned of first. The driver holds its own copy of the
// parameters for the whole run. When training stopped early on an error and the model was saved
// all the same, it says so on standard error (also with -q) and sets *stoppedEarly.
Status runForestFit(Param param, const Settings& settings, bool* stoppedEarly);

// The exit status of a forestFit run whose model was saved after training stopped early on an
// error: neither 0 (the model is not what a whole run gives) nor 1 (nothing written), nor 2, which
// shells and many tools give to a command line they could not use.
constexpr int kStoppedEarlyExitStatus = 3;

}  // namespace forest
