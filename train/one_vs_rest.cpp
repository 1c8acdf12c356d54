/*
 * Trains one class against the rest, and gathers the labels and counts from which the classes to
 * train are chosen. Data held in memory is read by position, while an index takes a full scan
 * through its reader. Both training entry points seed a generator and then go through trainClass,
 * which builds a fresh inner solver and passes the context to the training function it is given.
 * No model or solver state is carried from one class to the next here; on an index, the session
 * and the generator are shared.
 */
#include "train/one_vs_rest.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <vector>

#include "common/quoted_input.h"
#include "common/random.h"
#include "train/in_memory_methods.h"
#include "train/inner_solver.h"

namespace forest {

std::vector<int> classLabels(const TrainingData& data) {
  // The set drops duplicates and sorts at once: labels 2, 1, 2 come out as 1, 2.
  std::set<int> labels;
  for (int i = 0; i < data.size(); ++i) labels.insert(data.label(i));
  return {labels.begin(), labels.end()};
}

ClassCounts classCounts(const TrainingData& data, const std::vector<int>& members) {
  ClassCounts counts;
  for (int i : members) ++counts[data.label(i)];
  return counts;
}

Status classCounts(IndexReader* reader, ClassCounts* out) {
  out->clear();
  return reader->scan([&](Instance* x) { ++(*out)[x->label]; });
}

// Nothing is sorted here: the labels come out in the order in which counts iterates.
std::vector<int> classLabels(const ClassCounts& counts) {
  std::vector<int> labels;
  for (const auto& [label, count] : counts) labels.push_back(label);
  return labels;
}

// The labels are written even when the scan fails, and then cover only what was counted before the
// error, so the status must be checked before they are used.
Status classLabels(IndexReader* reader, std::vector<int>* out) {
  ClassCounts counts;
  Status status = classCounts(reader, &counts);
  *out = classLabels(counts);
  return status;
}

void warnOfAbsentWeightedClasses(const Param& param, const std::vector<int>& labels,
                                 std::ostream& log) {
  std::vector<std::string> absent;
  for (const auto& [label, weight] : param.class_weights.entries()) {
    // The binary search relies on labels being ascending; in another order, a class that is
    // present could be reported as absent.
    if (!std::binary_search(labels.begin(), labels.end(), label))
      absent.push_back(std::to_string(label));
  }
  if (absent.empty()) return;
  std::string named = absent.size() == 1 ? "class " : "classes ";
  for (std::size_t k = 0; k < absent.size(); ++k) named += (k > 0 ? ", " : "") + absent[k];
  log << "warning: the training file " << escapeControlBytes(param.training_file)
      << " holds no instance of " << named << " (-W)\n";
}

namespace {

// Builds the inner solver of class label (param's settings otherwise) on random and hands train
// the context of that class: no model trace.
Status trainClass(const Param& param, int label, RandomGenerator* random,
                  const TrainingStreams& streams, ProgressLog* progress,
                  const std::function<Status(const TrainingContext&)>& train) {
  // The label is set on a copy, so the caller's param can serve for the next class.
  Param classParam = param;
  classParam.label = label;
  InnerSolver solver;
  buildInnerSolver(classParam, *random, nullptr, streams, &solver);
  // The context points into the local solver, so train must be done with it by the time it
  // returns. The two null pointers and the callback that does nothing stand for the absent trace.
  const TrainingContext context{classParam,
                                solver.objective.get(),
                                solver.optimizer.get(),
                                nullptr,
                                random,
                                streams,
                                progress,
                                [](LinearSVM*) { return Status::ok(); }};
  return train(context);
}

}  // namespace

Status trainClassInMemory(const Param& param, int label, uint32_t seed, const TrainingData& data,
                          const std::vector<int>& members,
                          const std::shared_ptr<const FeatureMap>& featureMap,
                          const TrainingStreams& streams, ProgressLog* progress,
                          TrainedModel* result) {
  RandomGenerator random(seed);
  return trainClass(param, label, &random, streams, progress, [&](const TrainingContext& context) {
    return trainInMemory(context, data, members, featureMap, result);
  });
}

// The new generator is assigned into the existing object instead of replacing the pointer, so
// whatever already refers to that object, such as the session, draws from the fresh seed too.
Status trainClassOnIndex(const Param& param, int label, uint32_t seed, IndexSession* session,
                         IndexReader* source, RandomGenerator* random,
                         const TrainingStreams& streams, ProgressLog* progress,
                         TrainedModel* result) {
  *random = RandomGenerator(seed);
  return trainClass(param, label, random, streams, progress, [&](const TrainingContext& context) {
    return trainClassFromIndex(context, session, source, result);
  });
}

}  // namespace forest
