#pragma once

#include "common/status.h"
#include "train/training_method.h"

// Method 0, indexed block minimisation: context.param.training_file is an index directory. Opens
// it through a cache of -m instances, draws and trains a bootstrap sample, seeds the relevant list
// with it, then trains over the index with its whole-data checks (IndexedTraining). Memory stays
// bounded by the cache, the dense weights and a few bytes per instance met. Once the bootstrap is
// trained the run always leaves its model. The iteration count is that of the main loop.
Status runIndexedMethod(const TrainingContext& context, TrainedModel* result);
