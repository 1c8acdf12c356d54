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

// The methods that train from a data file (-s 1, -s 2): reads it (loadTrainingData) and trains
// every instance of it (trainInMemory).
Status runInMemoryMethod(const TrainingContext& context, TrainedModel* result);

// Reads param.training_file as param.method trains on it (with the relaxation: instances of their
// own; without: one contiguous array), renumbers its features to their dense range when that pays,
// and gives every instance the bias feature of -B (when asked for).
Status loadTrainingData(const Param& param, TrainingData* data);

// Gives every instance of data the bias feature of -B (when asked for), once data's dimension is
// final (after renumbering). Instances of their own need room for one more feature to keep their
// memory.
Status appendBiasFeature(const Param& param, TrainingData* data);

// The positions of all instances of data: 0 to size - 1.
std::vector<int> allMembers(const TrainingData& data);

// Trains class context.param.label with method context.param.method on the instances of data at
// positions members (ascending), read by loadTrainingData for that method (of the dense
// dimension when featureMap, which may be null, renumbered them: the model then writes the
// original indices); warns about a class missing on one side. With the relaxation (-s 1, CCCP)
// it trains a bootstrap sample (the first boot_size instances; with imbalanced training every
// positive plus the negatives among them), then runs the ramp-loss loop over a CCCPSelector of
// all instances, and counts the loop's iterations; without it (-s 2) the inner optimizer runs once
// on all instances, to convergence, and its passes are counted. The instances are left as they
// were, so the same set can train class after class. Without the relaxation, when result holds
// the model that an earlier call trained on the same members at a cost not above this one,
// training starts from it (its dual variables and weights, a warm start: the dual box only widens,
// and the problem being convex, the start changes the time, not the optimum); otherwise from a new
// zero model (which replaces the model result held).
Status trainInMemory(const TrainingContext& context, const TrainingData& data,
                     const std::vector<int>& members,
                     const std::shared_ptr<const FeatureMap>& featureMap, TrainedModel* result);

}  // namespace forest
