#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "common/random.h"
#include "common/status.h"
#include "index/index_reader.h"
#include "solvers/class_weights.h"
#include "train/param.h"
#include "train/training_streams.h"

namespace forest {

// k-fold cross-validation of training from an index (forestFit -s 0 -v).

// The folds of the instances of an index, by identifier.
struct IndexFolds {
  std::vector<int> fold;    // by identifier; -1 for an identifier the index does not hold
  std::vector<int> labels;  // the distinct labels of the instances, ascending
  long long instances = 0;  // the instances the index holds
  std::vector<ClassCounts> classCounts;  // by fold: the instances of each class it holds
};

// Assigns the instances of reader to k folds in one scan (the cache is not touched): the
// instances, in ascending identifier order, are dealt by stratifiedFolds with random, so an index
// of a data file gets the folds that cross-validation of that file in memory gets from the same
// generator state; each fold's classes are counted too. A block file that cannot be read is an
// error. REQUIRES k >= 1.
Status assignIndexFolds(IndexReader* reader, int k, RandomGenerator& random, IndexFolds* out);

// Trains every fold's complement from the index of param.training_file and scores the fold, fold
// by fold, at every cost of costs in turn, as crossValidate does in memory; (*accuracies)[k] gets
// the fold accuracies at costs[k] in fold order. Each fold and cost opens the index afresh, through
// a cache of -m instances, and trains over a FoldExcludingReader of it, so its bootstrap sample,
// searches and checks never meet an instance of the fold; with param.all_classes the classes of
// folds.labels train one after the other over that session. So a fold's models depend on the
// seed, the fold, the cost and param alone, not on the folds or costs before it: training from the
// index starts every cost from the zero model (its relevant list and bootstrap are those of a run
// of their own). The fold is then scored in one scan of the index. Each training draws from a
// generator seeded with seed, as forestFit -s 0 does. streams take the training's output; log gets
// "fold f of k" before each fold and, for more than one cost, "cost c" before each cost.
Status crossValidateIndex(const Param& param, uint32_t seed, const IndexFolds& folds,
                          const std::vector<double>& costs, const TrainingStreams& streams,
                          std::ostream& log, std::vector<std::vector<double>>* accuracies);

}  // namespace forest
