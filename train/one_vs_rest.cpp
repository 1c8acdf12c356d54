#include "train/one_vs_rest.h"

#include <set>

#include "common/random.h"
#include "train/in_memory_methods.h"
#include "train/inner_solver.h"

std::vector<int> classLabels(const std::deque<Instance*>& instances) {
  std::set<int> labels;
  for (const Instance* x : instances) labels.insert(x->label);
  return {labels.begin(), labels.end()};
}

Status trainClassInMemory(const Param& param, int label, uint32_t seed,
                          const std::deque<Instance*>& instances, int dataDimension,
                          const TrainingStreams& streams, ProgressLog* progress,
                          TrainedModel* result) {
  Param classParam = param;
  classParam.label = label;
  RandomGenerator random(seed);
  InnerSolver solver;
  Status status = buildInnerSolver(classParam, random, nullptr, streams, &solver);
  if (!status.isOk()) return status;
  const TrainingContext context{classParam,
                                solver.objective.get(),
                                solver.optimizer.get(),
                                nullptr,
                                &random,
                                streams,
                                progress,
                                [](LinearSVM*) { return Status::ok(); }};
  return trainInMemory(context, instances, dataDimension, result);
}
