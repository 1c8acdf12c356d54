#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

#include "common/instance.h"
#include "common/random.h"
#include "common/status.h"
#include "train/param.h"
#include "train/training_data.h"
#include "train/training_streams.h"

namespace forest {

// k-fold cross-validation of the in-memory methods (forestFit -v).

// The fold (0 to k-1) of every instance, given by its label, stratified by class: the instances of
// each class, in
// ascending label order, are shuffled by random and dealt to the folds in turn, the dealing going
// on from class to class where it stopped, so every fold holds nearly the same share of every class
// and the folds differ in size by at most one. The same generator state gives the same folds.
// REQUIRES k >= 1.
std::vector<int> stratifiedFolds(const std::vector<int>& labels, int k, RandomGenerator& random);

// Trains every fold's complement and scores the fold, fold by fold; *accuracies gets the fold
// accuracies in fold order. With param.all_classes a fold is trained as -l all on labels and an
// instance is right when the class of its largest decision value (the first on ties) is its label;
// otherwise as -l param.label, and a decision value of exactly 0 is decided as forestScore decides
// it. Each training draws from a generator seeded with seed, as forestFit on the fold's complement
// would. streams take the training's output; log gets "fold f of k" before each fold.
Status crossValidate(const Param& param, uint32_t seed, const TrainingData& data,
                     const std::vector<int>& labels, const std::vector<int>& folds,
                     const TrainingStreams& streams, std::ostream& log,
                     std::vector<double>* accuracies);

// The mean of values, and their standard deviation (the square root of the mean squared distance
// to the mean). REQUIRES values not empty.
double mean(const std::vector<double>& values);
double standardDeviation(const std::vector<double>& values);

}  // namespace forest
