#include "train/indexed_method.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "index/lru_cache.h"
#include "index/metric_forest_index_reader.h"
#include "train/base_relevant_list.h"
#include "train/cccp_selector.h"
#include "train/imbalance_relv_decorator.h"
#include "train/index_selector.h"
#include "train/ramp_loss_optimizer.h"
#include "train/select_all_relv_list.h"
#include "train/thd_new_query.h"

namespace {

// Locked instances never leave the cache; a block read during a search must fit beside them,
// and the cache stops the run once the locks reach capacity - 5.
Status checkCacheRoom(int memory, int treeWidth) {
  if (static_cast<long long>(memory) > static_cast<long long>(treeWidth) + 5) return Status::ok();
  return Status::error("the instance cache (-m " + std::to_string(memory) +
                       ") must hold more than one block of the index beside the 5 entries kept free of locks: "
                       "use -m above " + std::to_string(static_cast<long long>(treeWidth) + 5) + " (tree width " +
                       std::to_string(treeWidth) + ")");
}

}  // namespace

Status runIndexedMethod(const TrainingContext& context, TrainedModel* result) {
  const Param& param = context.param;
  SVMObjective* objective = context.objective;
  DataOptimizer* optimizer = context.optimizer;

  // Instances drawn from the random and class files; after the bootstrap only those training
  // keeps remain. The cache owns the instances read from block files.
  std::vector<std::unique_ptr<Instance>> drawn;

  LRUCache<int, Instance*> cache(param.memory);  // unused until checkCacheRoom has passed
  std::unique_ptr<MetricForestIndexReader> reader;
  Status status = MetricForestIndexReader::open(param.training_file, &cache, context.random, &reader);
  if (!status.isOk()) return status;
  status = checkCacheRoom(param.memory, reader->treeWidth());
  if (!status.isOk()) return status;
  reader->setBiasFeature(biasFeatureFor(param, reader->featureSize()));

  const int visitLimit = static_cast<int>(param.ratio * reader->instanceSize() / reader->indexSize());
  ThdNewQuery query(&cache, visitLimit, param.thd);
  std::unique_ptr<BaseRelevantList> baseList;
  if (param.solver == 1) baseList = std::make_unique<SelectAllRelvList>();
  else baseList = std::make_unique<BaseRelevantList>();
  RelevantList* relevant = baseList.get();

  std::deque<Instance*> sample;
  std::unique_ptr<ImbalanceRelvDecorator> decorator;
  if (param.imbalanced) {
    std::deque<Instance*> positives;
    status = reader->queryByLabel(param.label, &positives);
    if (!status.isOk()) return status;
    for (Instance* x : positives) drawn.emplace_back(x);
    decorator = std::make_unique<ImbalanceRelvDecorator>(param.label, &positives, baseList.get());
    relevant = decorator.get();
    sample.insert(sample.end(), positives.begin(), positives.end());
  }
  IndexSelector selector(reader.get(), param.select_num, param.thd, param.stop_ratio, &query, relevant,
                         context.streams.log);

  std::deque<Instance*> random;
  status = reader->queryRandom(param.boot_size, &random);
  if (!status.isOk()) return status;
  for (Instance* x : random) {
    if (param.imbalanced && x->label == param.label) {
      delete x;  // the class file supplies every positive
    } else {
      drawn.emplace_back(x);
      sample.push_back(x);
    }
  }

  status = createModel(param, reader->featureSize(), &result->model);
  if (!status.isOk()) return status;
  status = context.modelCreated(result->model.get());
  if (!status.isOk()) return status;

  if (param.imbalanced) {
    int positives = 0;
    for (const Instance* x : sample) positives += x->label == param.label ? 1 : 0;
    const int negatives = static_cast<int>(sample.size()) - positives;
    if (positives == 0) return Status::error("the class file of label " + std::to_string(param.label) +
                                             " holds no instance: imbalanced training needs the positives");
    objective->setC(static_cast<double>(negatives) * param.cost / positives, param.cost);
  }

  optimizeBootstrap(context, result->model.get(), &sample);
  CCCPSelector bootstrapSelector(&sample, param.thd, 50, context.streams.out);
  RampLossOptimizer bootstrapLoop(&bootstrapSelector, optimizer, objective, 1000, context.observer);
  bootstrapLoop.setProgress(context.progress);
  bootstrapLoop.optimize();
  context.streams.log << "-------------------initialized\n";

  // Instances of the sample that are relevant under the bootstrap model go to the relevant list;
  // the others are destroyed, except positives in imbalanced training (the decorator holds them).
  std::unordered_set<const Instance*> keep;
  for (Instance* x : sample) {
    const double l = objective->loss(x);
    if (0 < l && l < param.thd + 1) {
      relevant->addRelv(x);
      keep.insert(x);
    } else if (param.imbalanced && x->label == param.label) {
      keep.insert(x);
    }
  }
  sample.clear();
  drawn.erase(std::remove_if(drawn.begin(), drawn.end(), [&](const auto& x) { return keep.count(x.get()) == 0; }),
              drawn.end());

  if (param.imbalanced) objective->setC(param.weight * param.cost, param.cost);
  optimizer->setMaxIter(param.inner_max_iter);
  RampLossOptimizer loop(&selector, optimizer, objective, param.outer_max_iter, context.observer);
  loop.setProgress(context.progress);
  result->iterations = loop.optimize();

  // The index's random sample stands for the training data it was drawn from.
  std::deque<Instance*> evaluation;
  status = reader->queryRandom(param.boot_size, &evaluation);
  if (!status.isOk()) return status;
  result->fit = measureFit(objective, evaluation, true);
  for (Instance* x : evaluation) delete x;
  return Status::ok();
}
