#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

#include "common/instance.h"
#include "common/instance_view.h"
#include "common/random.h"
#include "common/status.h"
#include "train/param.h"
#include "train/training_data.h"
#include "train/training_method.h"
#include "train/training_streams.h"

namespace forest {

// k-fold cross-validation (forestFit -v): the folds and their scores, which training from an index
// shares (train/indexed_cross_validation.h), and the folds of the in-memory methods.

// The fold (0 to k-1) of every instance, given by its label, stratified by class: the instances of
// each class, in ascending label order, are shuffled by random and dealt to the folds in turn, the
// dealing going on from class to class where it stopped, so every fold holds nearly the same share
// of every class and the folds differ in size by at most one. The same generator state gives the
// same folds. REQUIRES k >= 1.
std::vector<int> stratifiedFolds(const std::vector<int>& labels, int k, RandomGenerator& random);

// The score of one fold: the instances its models (one per class of trained, in that order, or
// one for param.label) decide right. With param.all_classes an instance is right when the class
// of its largest decision value (the first on ties) is its label; otherwise a decision value of
// exactly 0 is decided as forestScore decides it.
class FoldScore {
 public:
  // Borrows trained and models, which must outlive the score.
  FoldScore(const Param& param, const std::vector<int>& trained,
            const std::vector<TrainedModel>& models);
  // Scores x, an instance of the fold.
  void add(const InstanceView& x);
  // The share of the instances added that were decided right; 0 when none was added.
  double accuracy() const;

 private:
  bool allClasses_;
  int label_;
  const std::vector<int>& trained_;
  const std::vector<TrainedModel>& models_;
  RandomGenerator ties_;  // never seeded, as forestScore's
  std::vector<double> values_;
  long long right_ = 0;
  long long scored_ = 0;
};

// Trains every fold's complement and scores the fold, fold by fold, at every cost of costs
// (ascending) in turn; (*accuracies)[k] gets the fold accuracies at costs[k] in fold order, each a
// FoldScore. With param.all_classes a fold is trained as -l all on labels, otherwise as
// -l param.label. Each training draws from a generator seeded with seed, as forestFit on the fold's
// complement would; a fold's first cost starts from the zero model, as forestFit does, and each
// later cost of method 2 from the models of the cost before (trainInMemory's warm start; method 1
// starts every cost from the zero model). streams take the
// training's output; log gets "fold f of k" before each fold and, for more than one cost, "cost c"
// before each cost.
Status crossValidate(const Param& param, uint32_t seed, const TrainingData& data,
                     const std::vector<int>& labels, const std::vector<int>& folds,
                     const std::vector<double>& costs, const TrainingStreams& streams,
                     std::ostream& log, std::vector<std::vector<double>>* accuracies);

// The mean of values, and their standard deviation (the square root of the mean squared distance
// to the mean). REQUIRES values not empty.
double mean(const std::vector<double>& values);
double standardDeviation(const std::vector<double>& values);

}  // namespace forest
