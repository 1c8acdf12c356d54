#include "train/training_method.h"

#include <algorithm>
#include <climits>
#include <string>

namespace forest {

BiasFeature biasFeatureFor(const Param& param, int dataDimension) {
  return BiasFeature(static_cast<uint32_t>(dataDimension < 0 ? 0 : dataDimension), param.bias);
}

Status createModel(const Param& param, int dataDimension, std::unique_ptr<LinearSVM>* out) {
  const BiasFeature bias = biasFeatureFor(param, dataDimension);
  if (bias.enabled() && dataDimension == INT_MAX) {
    return Status::error(
        "the bias feature (-B) does not fit: the data already uses the largest feature index");
  }
  *out = std::make_unique<LinearSVM>(dataDimension + (bias.enabled() ? 1 : 0), param.memory,
                                     param.label);
  (*out)->setBias(bias.value());
  return Status::ok();
}

void optimizeBootstrap(const TrainingContext& context, LinearSVM* model,
                       std::deque<Instance*>* sample) {
  DataOptimizer* optimizer = context.optimizer;
  context.objective->setModel(model);
  optimizer->setMaxIter(std::max(1000, context.param.inner_max_iter));
  optimizer->setPrintInfo(true);
  optimizer->setData(sample);
  optimizer->optimize();
  optimizer->setPrintInfo(false);
}

}  // namespace forest
