#include "train/indexed_method.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "index/lru_cache.h"
#include "index/metric_forest_index_reader.h"
#include "train/base_relevant_list.h"
#include "train/cccp_selector.h"
#include "train/imbalance_relv_decorator.h"
#include "train/index_selector.h"
#include "train/indexed_training.h"
#include "train/indexed_training_constants.h"
#include "train/one_vs_rest.h"
#include "train/pinned_batches.h"
#include "train/ramp_loss_optimizer.h"
#include "train/relevant_list_passes.h"
#include "train/select_all_relv_list.h"
#include "train/solver_table.h"
#include "train/thd_new_query.h"
#include "train/training_data.h"
#include "train/training_fit.h"

namespace forest {

namespace {

// Entries of the cache kept free of pins: the cache refuses to pin its last ones.
constexpr int kUnpinnedReserve = LRUCache<int, Instance*>::kUnpinnedReserve;

// What one class builds and owns over an opened index. Instances live in the session's cache;
// the relevant list holds references only; the bootstrap sample is owned here until the relevant
// list is seeded.
struct IndexedRun {
  LRUCache<int, Instance*>* cache = nullptr;     // the session's
  IndexReader* reader = nullptr;                 // the session's, or a view of it
  std::shared_ptr<const FeatureMap> featureMap;  // the session's
  std::unique_ptr<PinnedBatches> batches;
  std::unique_ptr<RelevantListPasses> passes;
  std::unique_ptr<BaseRelevantList> baseList;
  std::unique_ptr<ImbalanceRelvDecorator> decorator;
  RelevantList* relevant = nullptr;  // decorator when imbalanced, otherwise baseList
  std::vector<std::unique_ptr<Instance>> sample;
  std::deque<Instance*> sampleView;  // borrows sample, for the optimizer
};

// The smallest -m that works: one block read (the widest node of any tree) beside a working set
// of one pinned instance, beside the entries the cache keeps free of pins.
int smallestMemory(int treeWidth) { return treeWidth + kUnpinnedReserve + 1; }

// A class's run over source, a view of session's reader: the searches start with nothing removed
// (an earlier class's removals are undone), and pins leave room for one block read and the
// reserve, so no read ever evicts a pinned instance.
void startClass(const Param& param, IndexSession* session, IndexReader* source, IndexedRun* run) {
  run->cache = session->cache.get();
  run->reader = source;
  run->featureMap = session->reader->featureMap();
  run->reader->cancelShrink();
  run->batches = std::make_unique<PinnedBatches>(
      run->reader, run->cache, param.memory - run->reader->treeWidth() - kUnpinnedReserve);
  // The spill of a relevant list larger than the cache goes beside the model.
  std::string directory;
  std::string name = "forestFit";
  if (!writesToStandardOutput(param.model_file)) {
    const std::filesystem::path model(param.model_file);
    directory = model.parent_path().string();
    name = model.filename().string();
  }
  run->passes = std::make_unique<RelevantListPasses>(run->batches.get(), directory, name);
}

// The relevant list of -S (and -U), and the bootstrap sample: the positives of the class file in
// imbalanced training, then the first -b instances of the random file (only its negatives when
// imbalanced: the class file supplies every positive).
Status drawBootstrap(const Param& param, IndexedRun* run) {
  if (solverEntry(param.solver).relevantList == RelevantListKind::kWholeList)
    run->baseList = std::make_unique<SelectAllRelvList>();
  else
    run->baseList = std::make_unique<BaseRelevantList>();
  run->relevant = run->baseList.get();

  std::deque<Instance*> drawn;
  if (param.imbalanced) {
    Status status = run->reader->queryByLabel(param.label, &drawn);
    if (!status.isOk()) return status;
    std::deque<InstanceRef> positives;
    for (Instance* x : drawn) {
      run->sample.emplace_back(x);
      positives.push_back(InstanceRef::of(*x));
    }
    run->decorator =
        std::make_unique<ImbalanceRelvDecorator>(param.label, &positives, run->baseList.get());
    run->relevant = run->decorator.get();
    drawn.clear();
  }
  Status status = run->reader->queryRandom(param.boot_size, &drawn);
  if (!status.isOk()) return status;
  for (Instance* x : drawn) {
    std::unique_ptr<Instance> owned(x);
    if (!(param.imbalanced && x->label == param.label)) run->sample.push_back(std::move(owned));
  }
  for (const auto& x : run->sample) run->sampleView.push_back(x.get());
  return Status::ok();
}

// Creates the model and trains it on the sample: coordinate descent, then the ramp-loss pass of
// the concave-convex relaxation over the sample.
Status trainBootstrap(const TrainingContext& context, IndexedRun* run, TrainedModel* result) {
  const Param& param = context.param;
  Status status = createModel(param, run->reader->featureSize(), &result->model);
  if (!status.isOk()) return status;
  result->model->setFeatureMap(run->featureMap);
  // The index checks every identifier it hands out against its instance count: the alphas fit a
  // dense array of 8 bytes per instance of the index, where the hash table of -m buckets would
  // hold chains of several entries each (the support vectors outnumber the cache many times), and
  // the lookups of every sweep would walk them.
  result->model->useDenseAlphas(run->reader->instanceSize());
  status = context.modelCreated(result->model.get());
  if (!status.isOk()) return status;

  if (param.imbalanced) {
    int positives = 0;
    for (const Instance* x : run->sampleView) positives += x->label == param.label ? 1 : 0;
    const int negatives = static_cast<int>(run->sampleView.size()) - positives;
    if (positives == 0)
      return Status::error("the class file of label " + std::to_string(param.label) +
                           " holds no instance: imbalanced training needs the positives");
    context.objective->setC(static_cast<double>(negatives) * param.cost / positives, param.cost);
  }
  optimizeBootstrap(context, result->model.get(), &run->sampleView);
  CCCPSelector bootstrapSelector(&run->sampleView, param.truncation,
                                 IndexedTrainingConstants::kBootstrapMinChange,
                                 context.streams.out);
  RampLossOptimizer bootstrapLoop(&bootstrapSelector, context.optimizer, context.objective,
                                  IndexedTrainingConstants::kBootstrapMaxIter, context.observer);
  bootstrapLoop.setProgress(context.progress);
  bootstrapLoop.optimize();
  context.streams.log << "-------------------initialized\n";
  return Status::ok();
}

// The instances of the sample that are relevant under the bootstrap model (0 < loss < 1 +
// truncation) join the relevant list, and so does every one that holds a dual variable (a free
// support vector on the margin has loss 0): the weights are the sum of alpha y x, and an alpha
// outside the list never moves again. Where one instance's share of the weights outweighs the
// weights themselves (large feature values), frozen alphas keep the list's optimisation from
// making up for an outlier it withdraws, and each withdrawal makes more outliers. In imbalanced
// training the decorator holds every positive already. The kept instances go to the cache, which
// may evict them like any other (they are read back from the random or class file); the others are
// destroyed with the sample. A kept instance the cache holds already (an earlier class of the
// session read it) stays the cache's: pointers to it that the tree readers keep remain valid, and
// the sample's copy goes.
void seedRelevantList(const TrainingContext& context, IndexedRun* run) {
  const Param& param = context.param;
  for (auto& x : run->sample) {
    const double l = context.objective->loss(x.get());
    const bool relevant =
        (0 < l && l < param.truncation + 1) || context.objective->getAlpha(x.get()) != 0;
    if (relevant) run->relevant->addRelevant(InstanceRef::of(*x));
    if (relevant || (param.imbalanced && x->label == param.label)) {
      const int id = x->instanceId;
      if (!run->cache->contains(id)) run->cache->put(id, std::move(x));
    }
  }
  run->sampleView.clear();
  run->sample.clear();
}

// The main loop over the index with its whole-data checks: sets the outer iterations of *result
// and why training stopped early, if it did.
void trainFromIndex(const TrainingContext& context, IndexedRun* run, TrainedModel* result) {
  const Param& param = context.param;
  if (param.imbalanced) context.objective->setC(param.weight * param.cost, param.cost);
  context.optimizer->setMaxIter(param.inner_max_iter);
  const int visitLimit =
      static_cast<int>(param.ratio * run->reader->instanceSize() / run->reader->indexSize());
  ThdNewQuery query(visitLimit, param.truncation);
  // Without checks (-V 0), training ends where the search ends, by the rule of 10 outliers alone;
  // with them, the whole-list rounds before each check take over the outliers, and the checks take
  // over the gathering once the search stops paying. At the default -R the first search hands
  // over (a precision of 1 aside); a smaller -R searches on while the search pays, and -R 0 until
  // its removal steps end it.
  IndexSelector::Options searching;
  searching.selectNum = param.select_num;
  searching.truncation = param.truncation;
  searching.stopRatio = param.stop_ratio;
  if (param.checks > 0) {
    searching.endingOutlierShare = IndexedTrainingConstants::kEndingOutlierShare;
    searching.handOverPrecision = IndexedTrainingConstants::kHandOverFactor * param.stop_ratio;
  }
  IndexSelector selector(run->reader, run->batches.get(), &query, run->relevant, searching,
                         context.streams.log);
  IndexedTraining training(
      run->reader, run->cache, &selector, run->batches.get(), run->passes.get(), run->relevant,
      context.objective, context.optimizer, context.observer,
      IndexedTraining::Limits{param.outer_max_iter, param.checks, param.truncation, param.epsilon,
                              param.imbalanced ? std::optional<int>(param.label) : std::nullopt},
      context.streams.log);
  result->iterations = training.run();
  result->stoppedEarlyBy = training.stoppedEarlyBy();
  // The whole-data checks count the trained class on their way; a check that could not read the
  // index counted nothing.
  if (training.checksMade() > 0 && training.instancesCounted() > 0) {
    const std::string warning = classBalanceWarning(
        param.training_file, training.positivesCounted(), training.instancesCounted(), param.label);
    if (!warning.empty()) context.streams.log << warning << "\n";
  }
}

// The fit of the trained model on the index's random sample, which stands for the training data
// it was drawn from.
Status measureFitOnSample(const TrainingContext& context, IndexedRun* run, TrainedModel* result) {
  std::deque<Instance*> evaluation;
  Status status = run->reader->queryRandom(context.param.boot_size, &evaluation);
  if (!status.isOk()) return status;
  result->fit = measureFit(context.objective, evaluation, true);
  for (Instance* x : evaluation) delete x;
  return Status::ok();
}

}  // namespace

Status openIndexSession(const Param& param, RandomGenerator* random, IndexSession* session) {
  session->cache = std::make_unique<LRUCache<int, Instance*>>(param.memory);
  Status status = MetricForestIndexReader::open(param.training_file, session->cache.get(), random,
                                                &session->reader);
  if (!status.isOk()) return status;
  const int width = session->reader->treeWidth();
  if (static_cast<long long>(param.memory) < smallestMemory(width)) {
    return Status::error("the instance cache (-m " + std::to_string(param.memory) +
                         ") cannot hold one block of the index (tree width " +
                         std::to_string(width) +
                         ") beside the smallest working set: the smallest -m that works is " +
                         std::to_string(smallestMemory(width)));
  }
  BiasFeature bias;
  status = biasFeatureFor(param, session->reader->featureSize(),
                          session->reader->featureMap().get(), &bias);
  if (!status.isOk()) return status;
  session->reader->setBiasFeature(bias);
  return Status::ok();
}

Status trainClassFromIndex(const TrainingContext& context, IndexSession* session,
                           IndexReader* source, TrainedModel* result) {
  if (context.param.balanced_class_weights) {
    if (session->classCounts.empty()) {
      Status counted = classCounts(source, &session->classCounts);
      if (!counted.isOk()) return counted;
    }
    context.objective->setClassWeights(balancedClassWeights(session->classCounts));
  }
  IndexedRun run;
  startClass(context.param, session, source, &run);
  Status status = drawBootstrap(context.param, &run);
  if (!status.isOk()) return status;
  status = trainBootstrap(context, &run, result);
  if (!status.isOk()) return status;
  seedRelevantList(context, &run);
  trainFromIndex(context, &run, result);
  // The relevant list has served its purpose: the sample read for the fit takes its room.
  run.relevant = nullptr;
  run.decorator.reset();
  run.baseList.reset();
  return measureFitOnSample(context, &run, result);
}

Status runIndexedMethod(const TrainingContext& context, TrainedModel* result) {
  IndexSession session;
  Status status = openIndexSession(context.param, context.random, &session);
  if (!status.isOk()) return status;
  return trainClassFromIndex(context, &session, session.reader.get(), result);
}

}  // namespace forest
