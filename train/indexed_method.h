#pragma once

#include "common/status.h"
#include "train/training_method.h"

// Method 0, indexed block minimisation: context.param.training_file is an index directory. Trains
// a bootstrap sample drawn from the index, then runs the ramp-loss loop over an index selector.
// The iteration count is that of the main loop.
Status runIndexedMethod(const TrainingContext& context, TrainedModel* result);
