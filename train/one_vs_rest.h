#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "common/instance.h"
#include "common/progress_log.h"
#include "common/status.h"
#include "train/param.h"
#include "train/training_method.h"
#include "train/training_streams.h"

// Training class after class on one set of instances held in memory (methods 1 and 2).

// The distinct labels of instances, ascending: the classes of -l all.
std::vector<int> classLabels(const std::deque<Instance*>& instances);

// Trains class label against the rest on instances (read by loadTrainingData from a file of
// dimension dataDimension), with param's method, solver and settings and a random generator
// seeded with seed: the model `-l label` trains with that seed. No model trace. progress may be
// null.
Status trainClassInMemory(const Param& param, int label, uint32_t seed,
                          const std::deque<Instance*>& instances, int dataDimension,
                          const TrainingStreams& streams, ProgressLog* progress,
                          TrainedModel* result);
