#include "train/in_memory_methods.h"

#include <algorithm>
#include <ostream>

#include "train/cccp_selector.h"
#include "train/ramp_loss_optimizer.h"
#include "train/training_data.h"

namespace {

// Reads the training file, warns about a class missing on one side, creates the model and gives
// every instance the model's bias feature (when -B asks for one).
Status loadAndCreateModel(const TrainingContext& context, TrainingData* data, TrainedModel* result) {
  const Param& param = context.param;
  // The bias feature is appended once the file's dimension is known; the room for it is kept while
  // reading, since growing every instance afterwards would scatter them over twice the memory.
  Status status = data->read(param.training_file, param.bias > 0 ? 1 : 0);
  if (!status.isOk()) return status;
  std::string warning = classBalanceWarning(param.training_file, data->instances(), param.label);
  if (!warning.empty()) context.streams.log << warning << "\n";
  status = createModel(param, data->dimension(), &result->model);
  if (!status.isOk()) return status;
  // The instances are identified by their position in the file.
  result->model->useDenseAlphas(static_cast<int>(data->instances().size()));
  const BiasFeature& bias = result->model->biasFeature();
  for (Instance* x : data->instances()) bias.appendTo(x);
  return context.modelCreated(result->model.get());
}

}  // namespace

Status runCCCPMethod(const TrainingContext& context, TrainedModel* result) {
  const Param& param = context.param;
  TrainingData data;
  Status status = loadAndCreateModel(context, &data, result);
  if (!status.isOk()) return status;
  std::deque<Instance*>& all = data.instances();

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
  CCCPSelector selector(&all, param.thd, 0, context.streams.out);
  RampLossOptimizer loop(&selector, context.optimizer, context.objective, param.outer_max_iter, context.observer);
  loop.setProgress(context.progress);
  result->iterations = loop.optimize();
  result->fit = measureFit(context.objective, all, true);
  return Status::ok();
}

Status runNoRelaxationMethod(const TrainingContext& context, TrainedModel* result) {
  TrainingData data;
  Status status = loadAndCreateModel(context, &data, result);
  if (!status.isOk()) return status;
  // The optimizer reorders its working set; the full set keeps the file order.
  std::deque<Instance*> workingSet(data.instances().begin(), data.instances().end());

  context.objective->setModel(result->model.get());
  context.optimizer->setData(&workingSet);
  context.optimizer->setPrintInfo(true);
  result->iterations = context.optimizer->optimize();
  result->fit = measureFit(context.objective, data.instances(), false);
  return Status::ok();
}
