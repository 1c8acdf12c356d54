#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/feature_map.h"
#include "common/instance.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/status.h"
#include "index/index_reader.h"
#include "solvers/class_weights.h"
#include "train/indexed_method.h"
#include "train/param.h"
#include "train/training_data.h"
#include "train/training_method.h"
#include "train/training_streams.h"

namespace forest {

// Training class after class on one set of instances held in memory (methods 1 and 2), or over
// one opened index (method 0).

// The distinct labels of the instances of data, ascending: the classes of -l all.
std::vector<int> classLabels(const TrainingData& data);

// The instances of each class among those of data at positions members.
ClassCounts classCounts(const TrainingData& data, const std::vector<int>& members);

// The instances of each class of the index. The index's metadata records no labels and its random
// file holds only the first stretches of the data, so this is one scan of every block file (as a
// whole-data check reads them); the cache is not touched. A block file that cannot be read is an
// error.
Status classCounts(IndexReader* reader, ClassCounts* out);

// The labels of counts, ascending.
std::vector<int> classLabels(const ClassCounts& counts);

// The distinct labels of the instances of the index, ascending, by the scan of classCounts.
Status classLabels(IndexReader* reader, std::vector<int>* out);

// Warns on log of the classes that -W weighs and the training file of param, whose classes are
// labels (ascending), holds no instance of: a mistyped label would otherwise weigh nothing,
// silently. Writes nothing when every weighted class is there.
void warnOfAbsentWeightedClasses(const Param& param, const std::vector<int>& labels,
                                 std::ostream& log);

// Trains class label against the rest on the instances of data (read by loadTrainingData) at
// positions members (renumbered by featureMap when it is not null), with param's method, solver
// and settings and a random generator seeded with seed: the model `-l label` trains with that
// seed. No model trace. progress may be null.
Status trainClassInMemory(const Param& param, int label, uint32_t seed, const TrainingData& data,
                          const std::vector<int>& members,
                          const std::shared_ptr<const FeatureMap>& featureMap,
                          const TrainingStreams& streams, ProgressLog* progress,
                          TrainedModel* result);

// Trains class label against the rest over session (method 0), reading through source (the
// session's reader, or a view of it that leaves instances out), with param's settings. random is
// the generator the session was opened with; it is seeded afresh with seed, so each class starts
// its draws as the run `-l label` does. No model trace. progress may be null.
Status trainClassOnIndex(const Param& param, int label, uint32_t seed, IndexSession* session,
                         IndexReader* source, RandomGenerator* random,
                         const TrainingStreams& streams, ProgressLog* progress,
                         TrainedModel* result);

}  // namespace forest
