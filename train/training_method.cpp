#include "train/training_method.h"

#include <algorithm>

void optimizeBootstrap(const TrainingContext& context, LinearSVM* model, std::deque<Instance*>* sample) {
  DataOptimizer* optimizer = context.optimizer;
  context.objective->setModel(model);
  optimizer->setObjective(context.objective);
  optimizer->setMaxIter(std::max(1000, context.param.inner_max_iter));
  optimizer->setPrintInfo(true);
  optimizer->setData(sample);
  optimizer->optimize();
  optimizer->setPrintInfo(false);
}
