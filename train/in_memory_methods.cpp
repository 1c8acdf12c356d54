#include "train/in_memory_methods.h"

#include <algorithm>
#include <ostream>

#include "common/thread_count.h"
#include "train/cccp_selector.h"
#include "train/method_table.h"
#include "train/one_vs_rest.h"
#include "train/ramp_loss_optimizer.h"
#include "train/training_data.h"

namespace forest {

namespace {

// Method 1 on the members of data (instances of their own); the model exists and the trace has
// started.
void trainCCCP(const TrainingContext& context, const TrainingData& data,
               const std::vector<int>& members, TrainedModel* result) {
  const Param& param = context.param;
  // The selector and the outer loop work on a set of their own; the instances keep their order.
  std::deque<Instance*> all;
  for (int i : members) all.push_back(data.instances()[i]);
  std::deque<Instance*> sample;
  const std::size_t bootSize = param.boot_size > 0 ? static_cast<std::size_t>(param.boot_size) : 0;
  const std::size_t firstCount = std::min(bootSize, all.size());
  if (param.imbalanced) {
    for (Instance* x : all) {
      if (x->label == param.label) sample.push_back(x);
    }
    for (std::size_t i = 0; i < firstCount; ++i) {
      if (all[i]->label != param.label) sample.push_back(all[i]);
    }
    context.objective->setC(param.weight * param.cost, param.cost);
  } else {
    sample.assign(all.begin(), all.begin() + firstCount);
  }

  optimizeBootstrap(context, result->model.get(), &sample);
  context.optimizer->setMaxIter(param.inner_max_iter);
  CCCPSelector selector(&all, param.truncation, 0, context.streams.out);
  RampLossOptimizer loop(&selector, context.optimizer, context.objective, param.outer_max_iter,
                         context.observer);
  loop.setProgress(context.progress);
  result->iterations = loop.optimize();
  result->fit = measureFit(context.objective, all, true, context.param.threads);
}

// Method 2 on the members of data (in its array); the model exists and the trace has started.
void trainWithoutRelaxation(const TrainingContext& context, const TrainingData& data,
                            const std::vector<int>& members, TrainedModel* result) {
  // The optimizer reorders its working set; the members keep the file order.
  std::vector<int> workingSet(members);
  context.objective->setModel(result->model.get());
  context.optimizer->setData(&data.array(), &workingSet);
  context.optimizer->setPrintInfo(true);
  result->iterations = context.optimizer->optimize();
  result->fit = measureFit(context.objective, data.array(), members, false, context.param.threads);
}

}  // namespace

Status loadTrainingData(const Param& param, TrainingData* data) {
  // The relaxation's selectors hand instances around, so it keeps them each on its own; without it
  // only the working set goes to the solver, which goes through one contiguous array faster.
  const int threads = threadsForFile(param.threads, param.training_file);
  Status status =
      methodEntry(param.method).relaxesLoss
          ? data->read(param.training_file, param.bias > 0 ? 1 : 0, threads, param.line_limit)
          : data->readContiguous(param.training_file, threads, param.line_limit);
  if (!status.isOk()) return status;
  data->renumberFeatures();
  // The instances of their own were read with room for the bias feature, since growing each
  // afterwards would scatter them over twice the memory.
  return appendBiasFeature(param, data);
}

Status appendBiasFeature(const Param& param, TrainingData* data) {
  BiasFeature bias;
  Status status = biasFeatureFor(param, data->dimension(), data->featureMap().get(), &bias);
  if (!status.isOk()) return status;
  // The array makes room for it in place.
  if (data->isContiguous()) {
    if (bias.enabled()) data->array().appendToEach(bias.index(), bias.value());
  } else {
    for (Instance* x : data->instances()) bias.appendTo(x);
  }
  return Status::ok();
}

std::vector<int> allMembers(const TrainingData& data) {
  std::vector<int> members(static_cast<std::size_t>(data.size()));
  for (int i = 0; i < data.size(); ++i) members[i] = i;
  return members;
}

Status trainInMemory(const TrainingContext& context, const TrainingData& data,
                     const std::vector<int>& members,
                     const std::shared_ptr<const FeatureMap>& featureMap, TrainedModel* result) {
  const Param& param = context.param;
  // The ramp loss of the relaxation is not convex: its start would choose the optimum, so it always
  // starts from the zero model.
  const bool warm = !methodEntry(param.method).relaxesLoss && result->model != nullptr;
  if (!warm) {
    std::string warning = classBalanceWarning(param.training_file, data, members, param.label);
    if (!warning.empty()) context.streams.log << warning << "\n";
    Status status = createModel(param, data.dimension(), &result->model);
    if (!status.isOk()) return status;
    result->model->setFeatureMap(featureMap);
    // The instances are identified by their position in the file (some of them, for a fold of
    // cross-validation): their alphas fit a dense array.
    int identifierBound = 0;
    for (int i : members) identifierBound = std::max(identifierBound, i + 1);
    result->model->useDenseAlphas(identifierBound);
    status = context.modelCreated(result->model.get());
    if (!status.isOk()) return status;
  }
  if (param.balanced_class_weights)
    context.objective->setClassWeights(balancedClassWeights(classCounts(data, members)));
  if (methodEntry(param.method).relaxesLoss) {
    trainCCCP(context, data, members, result);
  } else {
    trainWithoutRelaxation(context, data, members, result);
  }
  return Status::ok();
}

Status runInMemoryMethod(const TrainingContext& context, TrainedModel* result) {
  TrainingData data;
  Status status = loadTrainingData(context.param, &data);
  if (!status.isOk()) return status;
  const Param& param = context.param;
  if (!param.class_weights.empty())
    warnOfAbsentWeightedClasses(param, classLabels(data), context.streams.log);
  return trainInMemory(context, data, allMembers(data), data.featureMap(), result);
}

}  // namespace forest
