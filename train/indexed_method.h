#pragma once

#include <memory>

#include "common/instance.h"
#include "common/random.h"
#include "common/status.h"
#include "index/lru_cache.h"
#include "index/metric_forest_index_reader.h"
#include "solvers/class_weights.h"
#include "train/param.h"
#include "train/training_method.h"

namespace forest {

// Method 0, indexed block minimisation: param.training_file is an index directory, read through a
// cache of -m instances. Each class draws and trains a bootstrap sample, seeds the relevant list
// with it, then trains over the index with its whole-data checks (IndexedTraining). Memory stays
// bounded by the cache, the dense weights and a few bytes per instance met. Once the bootstrap is
// trained the run always leaves its model. The iteration count is that of the main loop.

// The index opened for training: the cache of -m instances and the reader whose trees share it.
// Opened once, it trains class after class (-l all): each class finds the cache and the blocks
// read as the class before left them, with nothing pinned.
struct IndexSession {
  std::unique_ptr<LRUCache<int, Instance*>> cache;
  std::unique_ptr<MetricForestIndexReader> reader;  // borrows cache, so it goes first
  // The instances of each class that the session's classes train over, for -W balanced: counted
  // by the first class that needs them, unless the opener knew them.
  ClassCounts classCounts;
};

// Opens the index of param.training_file through a cache of param.memory instances, refusing an
// -m below the smallest that works; the tree searches draw their order from random (borrowed).
Status openIndexSession(const Param& param, RandomGenerator* random, IndexSession* session);

// Trains class context.param.label from the opened index, over source: the session's reader, or
// a view of it that leaves instances out (borrowed). context.random must be the generator the
// session was opened with. Starts from a new model, relevant list and query, and with no instance
// removed from the searches, whatever an earlier class of the session did. With -W balanced the
// weights come from session->classCounts, which must then count the instances of source (an empty
// table is filled by one scan of source).
Status trainClassFromIndex(const TrainingContext& context, IndexSession* session,
                           IndexReader* source, TrainedModel* result);

// Opens the index and trains the one class of context.param.label.
Status runIndexedMethod(const TrainingContext& context, TrainedModel* result);

}  // namespace forest
