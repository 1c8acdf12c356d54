#pragma once

#include "common/status.h"
#include "train/training_method.h"

// The training methods that read the whole data file (context.param.training_file) into memory.

// Method 1, CCCP relaxation: trains a bootstrap sample (the first boot_size instances; with
// imbalanced training every positive plus the negatives among them), then runs the ramp-loss loop
// over a CCCPSelector of all instances. The iteration count is that of the loop.
Status runCCCPMethod(const TrainingContext& context, TrainedModel* result);

// Method 2, no relaxation: the inner optimizer runs once on all instances, to convergence. The
// iteration count is its number of passes.
Status runNoRelaxationMethod(const TrainingContext& context, TrainedModel* result);
