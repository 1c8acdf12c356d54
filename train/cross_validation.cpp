/*
 * Splits labelled instances into folds, trains on all folds but one and measures accuracy on the
 * one left out. crossValidate takes fold numbers such as stratifiedFolds deals and, within a fold,
 * walks the costs, training a model per class and then scoring them with a fresh FoldScore. The
 * models are kept for the whole fold and trained again at each cost, so scoring at one cost must
 * finish before the next begins. mean and standardDeviation summarise a list of such accuracies.
 */
#include "train/cross_validation.h"

#include <cmath>
#include <map>
#include <memory>

#include "tools/classification_report.h"
#include "tools/scorer.h"
#include "train/one_vs_rest.h"

namespace forest {

std::vector<int> stratifiedFolds(const std::vector<int>& labels, int k, RandomGenerator& random) {
  std::map<int, std::vector<std::size_t>> byClass;
  for (std::size_t i = 0; i < labels.size(); ++i) byClass[labels[i]].push_back(i);
  std::vector<int> folds(labels.size(), 0);
  int next = 0;
  // The map's ascending labels fix the order in which random is drawn from. With k = 3, a class of
  // 4 goes to folds 0, 1, 2, 0 and the next class starts at fold 1.
  for (auto& [label, members] : byClass) {
    shuffleFront(members, members.size(), members.size(), random);
    for (std::size_t i : members) {
      folds[i] = next;
      next = next + 1 == k ? 0 : next + 1;
    }
  }
  return folds;
}

FoldScore::FoldScore(const Param& param, const std::vector<int>& trained,
                     const std::vector<TrainedModel>& models)
    : allClasses_(param.all_classes),
      label_(param.label),
      trained_(trained),
      models_(models),
      values_(models.size()) {}

void FoldScore::add(const InstanceView& x) {
  ++scored_;
  if (!allClasses_) {
    const int y = x.label == label_ ? 1 : -1;
    if (!isScoreError(models_[0].model->predict(x), y, ties_)) ++right_;
    return;
  }
  // values_ is scratch space reused between calls; its index m matches trained_, so argMax's
  // result picks the label.
  for (std::size_t m = 0; m < models_.size(); ++m) values_[m] = models_[m].model->predict(x);
  if (trained_[argMax(values_)] == x.label) ++right_;
}

double FoldScore::accuracy() const {
  return scored_ == 0 ? 0.0 : static_cast<double>(right_) / static_cast<double>(scored_);
}

Status crossValidate(const Param& param, uint32_t seed, const TrainingData& data,
                     const std::vector<int>& labels, const std::vector<int>& folds,
                     const std::vector<double>& costs, const TrainingStreams& streams,
                     std::ostream& log, std::vector<std::vector<double>>* accuracies) {
  // Drops earlier contents; on a failed training the accuracies already gathered stay in place.
  accuracies->assign(costs.size(), std::vector<double>());
  const std::vector<int> trained = param.all_classes ? labels : std::vector<int>{param.label};
  for (int f = 0; f < param.folds; ++f) {
    log << "fold " << f + 1 << " of " << param.folds << "\n";
    std::vector<int> rest;
    std::vector<int> test;
    // folds needs an entry for each instance of data.
    for (int i = 0; i < data.size(); ++i) (folds[i] == f ? test : rest).push_back(i);
    // Each class's model of the cost before, where the next cost starts when it can.
    std::vector<TrainedModel> models(trained.size());
    for (std::size_t k = 0; k < costs.size(); ++k) {
      if (costs.size() > 1) log << "cost " << costs[k] << "\n";
      Param costParam = param;
      costParam.cost = costs[k];
      for (std::size_t c = 0; c < trained.size(); ++c) {
        // The models score the fold in the instances' own (possibly renumbered) feature space and
        // are never written, so they need no feature map.
        Status status = trainClassInMemory(costParam, trained[c], seed, data, rest, nullptr,
                                           streams, nullptr, &models[c]);
        if (!status.isOk()) return status;
      }
      FoldScore score(param, trained, models);
      for (int i : test) score.add(data.view(i));
      (*accuracies)[k].push_back(score.accuracy());
    }
  }
  return Status::ok();
}

double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// Divides by the count, not the count less one: 0.8 and 0.9 give 0.05.
double standardDeviation(const std::vector<double>& values) {
  const double m = mean(values);
  double sum = 0.0;
  for (double v : values) sum += (v - m) * (v - m);
  return std::sqrt(sum / static_cast<double>(values.size()));
}

}  // namespace forest
