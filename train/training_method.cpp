/*
 * Holds the steps training methods share: placing the bias feature, creating the model with room
 * for it, and running the first optimisation on a sample. createModel goes through biasFeatureFor,
 * so both agree on the bias index.
 */
#include "train/training_method.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>

namespace forest {

// The bias takes the first index after the data's: dimension 100 puts it at 100 and makes the
// model 101 wide.
Status biasFeatureFor(const Param& param, int dataDimension, const FeatureMap* originalIndices,
                      BiasFeature* bias) {
  const uint32_t index = static_cast<uint32_t>(dataDimension < 0 ? 0 : dataDimension);
  *bias = BiasFeature(index, param.bias);
  const uint32_t originalIndex =
      originalIndices != nullptr ? originalIndices->original(index) : index;
  if (bias->enabled() && originalIndex >= static_cast<uint32_t>(INT_MAX)) {
    *bias = BiasFeature();
    return Status::error(
        "the bias feature (-B) does not fit: the data already uses the largest feature index");
  }
  return Status::ok();
}

Status createModel(const Param& param, int dataDimension, std::unique_ptr<LinearSVM>* out) {
  BiasFeature bias;
  Status fits = biasFeatureFor(param, dataDimension, nullptr, &bias);
  if (!fits.isOk()) return fits;
  // Cannot overflow: with a bias, a dimension of INT_MAX was refused above.
  const int dimension = dataDimension + (bias.enabled() ? 1 : 0);
  try {
    *out = std::make_unique<LinearSVM>(dimension, param.memory, param.label);
  } catch (const std::bad_alloc&) {
    return Status::error("out of memory while training: the weights of dimension " +
                         std::to_string(dimension) + " need " +
                         std::to_string(8 * static_cast<long long>(dimension)) + " bytes");
  }
  (*out)->setBias(bias.value());
  return Status::ok();
}

void optimizeBootstrap(const TrainingContext& context, LinearSVM* model,
                       std::deque<Instance*>* sample) {
  DataOptimizer* optimizer = context.optimizer;
  context.objective->setModel(model);
  // A limit of 200 becomes 1000, while 5000 stays. The objective is bound to the model first
  // because the optimizer works through it.
  optimizer->setMaxIter(std::max(1000, context.param.inner_max_iter));
  optimizer->setPrintInfo(true);
  optimizer->setData(sample);
  optimizer->optimize();
  optimizer->setPrintInfo(false);
}

}  // namespace forest
