#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "common/feature_map.h"
#include "common/instance.h"
#include "common/status.h"
#include "train/training_data.h"
#include "train/training_method.h"

namespace forest {

// The training methods that read the whole data file (context.param.training_file) into memory.

// Method 1, CCCP relaxation: trains a bootstrap sample (the first boot_size instances; with
// imbalanced training every positive plus the negatives among them), then runs the ramp-loss loop
// over a CCCPSelector of all instances. The iteration count is that of the loop.
Status runCCCPMethod(const TrainingContext& context, TrainedModel* result);

// Method 2, no relaxation: the inner optimizer runs once on all instances, to convergence. The
// iteration count is its number of passes.
Status runNoRelaxationMethod(const TrainingContext& context, TrainedModel* result);

// Reads param.training_file as param.method trains on it (method 1: instances of their own; method
// 2: one contiguous array), renumbers its features to their dense range when that pays, and gives
// every instance the bias feature of -B (when asked for).
Status loadTrainingData(const Param& param, TrainingData* data);

// Gives every instance of data the bias feature of -B (when asked for), once data's dimension is
// final (after renumbering). Instances of their own need room for one more feature to keep their
// memory.
Status appendBiasFeature(const Param& param, TrainingData* data);

// The positions of all instances of data: 0 to size - 1.
std::vector<int> allMembers(const TrainingData& data);

// Trains class context.param.label with method 1 or 2 (context.param.method) on the instances of
// data at positions members (ascending), read by loadTrainingData for that method (of the dense
// dimension when featureMap, which may be null, renumbered them: the model then writes the
// original indices); warns about a class missing on one side. The instances are left as they
// were, so the same set can train class after class.
Status trainInMemory(const TrainingContext& context, const TrainingData& data,
                     const std::vector<int>& members,
                     const std::shared_ptr<const FeatureMap>& featureMap, TrainedModel* result);

}  // namespace forest
