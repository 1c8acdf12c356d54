#include "train/forest_fit.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/file_util.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/random_seed.h"
#include "common/thread_count.h"
#include "model/model_file.h"
#include "train/command_line.h"
#include "train/cross_validation.h"
#include "train/in_memory_methods.h"
#include "train/indexed_cross_validation.h"
#include "train/indexed_method.h"
#include "train/inner_solver.h"
#include "train/method_table.h"
#include "train/one_vs_rest.h"
#include "train/sample_model.h"
#include "train/solver_table.h"
#include "train/training_method.h"

namespace forest {

namespace {

// Starts the model trace (when -t asked for one) on model, and takes its first snapshot: the model
// training starts from.
Status startTrace(SampleModel* trace, LinearSVM* model, std::ostream& log) {
  if (trace == nullptr) return Status::ok();
  std::string message;
  Status status = trace->start(model, &message);
  if (!message.empty()) log << message << "\n";
  if (status.isOk()) trace->iterationDone();
  return status;
}

using Clock = std::chrono::steady_clock;

// The seconds since start, with three decimals: "0.042".
std::string secondsSince(Clock::time_point start) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(3)
       << std::chrono::duration<double>(Clock::now() - start).count();
  return text.str();
}

// The summary of one trained model, after an empty line, on results.
void printSummary(const Param& param, const TrainedModel& trained, Clock::time_point start,
                  std::ostream& results) {
  results << "\n";
  results << "train time= " << secondsSince(start) << "\n";
  results << "iter= " << trained.iterations << "\n";
  if (solverEntry(param.solver).reportsSupportVectors && trained.model)
    results << "#SV= " << trained.model->alphaSize() << "\n";
  results << "obj= " << trained.fit.objective << "\n";
  results << "training error= " << trained.fit.error << "\n";
}

// Says on standard error, whatever -q says, that training stopped early on an error (why) and that
// the model was saved all the same; prefix names the class with -l all.
void reportStoppedEarly(const std::string& prefix, const std::string& why) {
  std::cerr << prefix << "training stopped early, the model trained so far is saved: " << why
            << "\n";
}

// -l k: one class, from an index or a data file, with the model trace of -t. *stoppedEarly tells
// whether training stopped early on an error and saved its model all the same.
Status trainOneClass(const Param& param, uint32_t seed, const TrainingStreams& streams,
                     ProgressLog* progress, std::ostream& results, bool* stoppedEarly) {
  const Clock::time_point start = Clock::now();
  RandomGenerator random(seed);
  std::unique_ptr<SampleModel> trace;
  if (param.trace_interval) {
    trace =
        std::make_unique<SampleModel>(traceDirectoryName(param), *param.trace_interval, std::cerr);
  }
  InnerSolver solver;
  buildInnerSolver(param, random, trace.get(), streams, &solver);
  TrainingContext context{
      param,
      solver.objective.get(),
      solver.optimizer.get(),
      trace.get(),
      &random,
      streams,
      progress,
      [&](LinearSVM* model) { return startTrace(trace.get(), model, streams.log); }};
  TrainedModel trained;
  Status status = runMethod(context, &trained);
  if (!status.isOk()) return status;
  printSummary(param, trained, start, results);
  if (!trained.model) return Status::error("the model is not saveable.");
  status = trained.model->save(param.model_file);
  if (!status.isOk() || trained.stoppedEarlyBy.empty()) return status;
  reportStoppedEarly("", trained.stoppedEarlyBy);
  *stoppedEarly = true;
  return status;
}

// Trains class label into *trained.
using ClassTrainer = std::function<Status(int label, TrainedModel* trained)>;

// -l all: every class of labels in turn with trainClass, then one multiclass model file. Each
// class's summary follows a "class= c" line. *stoppedEarly tells whether the training of a class
// stopped early on an error, the file saved all the same.
Status trainEveryClass(const Param& param, const std::vector<int>& labels,
                       const ClassTrainer& trainClass, const TrainingStreams& streams,
                       std::ostream& results, bool* stoppedEarly) {
  std::vector<std::pair<int, std::string>> stops;  // label, why
  // Each class is written as soon as it is trained, and let go: memory holds one class's trained
  // state (its dual variables over every instance) at a time, however many classes there are.
  TrainedModel trained;
  Status status =
      streamMulticlassModelFile(param.model_file, labels, [&](std::size_t c, LinearSVM** model) {
        // Coordinate descent ends its marks without a line end.
        streams.log << (c > 0 ? "\n" : "") << "training class " << labels[c] << " (" << c + 1
                    << " of " << labels.size() << ")\n";
        const Clock::time_point start = Clock::now();
        trained = TrainedModel();
        Status trainedClass = trainClass(labels[c], &trained);
        if (!trainedClass.isOk()) return trainedClass;
        results << "\nclass= " << labels[c];
        printSummary(param, trained, start, results);
        if (!trained.model) return Status::error("the model is not saveable.");
        if (!trained.stoppedEarlyBy.empty()) stops.emplace_back(labels[c], trained.stoppedEarlyBy);
        *model = trained.model.get();
        return Status::ok();
      });
  if (!status.isOk()) return status;
  for (const auto& [label, why] : stops)
    reportStoppedEarly("class " + std::to_string(label) + ": ", why);
  *stoppedEarly = !stops.empty();
  return status;
}

// -l all with -s 0: the index is opened once and every class trains over the same cache; the
// classes are the labels of the index's instances.
Status trainEveryClassOnIndex(const Param& param, uint32_t seed, const TrainingStreams& streams,
                              ProgressLog* progress, std::ostream& results, bool* stoppedEarly) {
  RandomGenerator random(seed);
  IndexSession session;
  Status status = openIndexSession(param, &random, &session);
  if (!status.isOk()) return status;
  status = classCounts(session.reader.get(), &session.classCounts);
  if (!status.isOk()) return status;
  const std::vector<int> labels = classLabels(session.classCounts);
  warnOfAbsentWeightedClasses(param, labels, streams.log);
  return trainEveryClass(
      param, labels,
      [&](int label, TrainedModel* trained) {
        return trainClassOnIndex(param, label, seed, &session, session.reader.get(), &random,
                                 streams, progress, trained);
      },
      streams, results, stoppedEarly);
}

// Cross-validation at every cost of costs (ascending): (*accuracies)[k] gets the fold accuracies
// at costs[k], in fold order.
using FoldRunner = std::function<Status(const std::vector<double>& costs,
                                        std::vector<std::vector<double>>* accuracies)>;

// The refusal of more folds than instances: dealt in turn, every fold gets an instance when there
// are at least as many instances.
Status checkFoldCount(const Param& param, long long instances) {
  if (param.folds <= instances) return Status::ok();
  return Status::error("cross-validation in " + std::to_string(param.folds) +
                       " folds (-v) needs at least " + std::to_string(param.folds) +
                       " instances; " + param.training_file + " holds " +
                       std::to_string(instances));
}

// value as results writes it, read back: the value the table shows.
double asPrinted(double value, const std::ostream& results) {
  std::ostringstream text;
  text.precision(results.precision());
  text.flags(results.flags());
  text << value;
  return std::stod(text.str());
}

// -v k: the fold accuracies of runFolds and their mean and spread; with -C the same for every cost
// of the grid, and the best: the smallest cost of those whose mean, as printed, is the highest, so
// the best line names the first row of the highest printed mean.
Status printCrossValidation(const Param& param, const FoldRunner& runFolds, std::ostream& results) {
  const std::vector<double> costs =
      param.cost_search ? param.cost_grid.costs() : std::vector<double>{param.cost};
  std::vector<std::vector<double>> accuracies;
  Status status = runFolds(costs, &accuracies);
  if (!status.isOk()) return status;
  if (!param.cost_search) {
    for (std::size_t f = 0; f < accuracies[0].size(); ++f) {
      results << "fold " << f + 1 << " accuracy= " << accuracies[0][f] << "\n";
    }
    results << "cross-validation accuracy= " << mean(accuracies[0])
            << " standard deviation= " << standardDeviation(accuracies[0]) << "\n";
    return Status::ok();
  }
  results << "cost accuracy standard_deviation\n";
  double bestCost = 0.0;
  double bestAccuracy = -1.0;
  for (std::size_t k = 0; k < costs.size(); ++k) {
    const double accuracy = mean(accuracies[k]);
    results << costs[k] << " " << accuracy << " " << standardDeviation(accuracies[k]) << "\n";
    if (asPrinted(accuracy, results) > asPrinted(bestAccuracy, results)) {
      bestAccuracy = accuracy;
      bestCost = costs[k];
    }
  }
  results << "best cost= " << bestCost << " accuracy= " << bestAccuracy << "\n";
  return Status::ok();
}

// -v k on the data file in memory (methods 1 and 2). Training writes nothing; "fold f of k" lines
// go to log.
Status crossValidateData(const Param& param, uint32_t seed, const TrainingData& data,
                         std::ostream& log, std::ostream& results) {
  Status status = checkFoldCount(param, data.size());
  if (!status.isOk()) return status;
  RandomGenerator foldRandom(seed);
  const std::vector<int> folds = stratifiedFolds(data.labels(), param.folds, foldRandom);
  const std::vector<int> labels = classLabels(data);
  warnOfAbsentWeightedClasses(param, labels, log);
  DiscardingStream discard;
  const TrainingStreams silent{discard, discard};
  return printCrossValidation(
      param,
      [&](const std::vector<double>& costs, std::vector<std::vector<double>>* accuracies) {
        return crossValidate(param, seed, data, labels, folds, costs, silent, log, accuracies);
      },
      results);
}

// -v k on an index (method 0): the folds are assigned in one scan of the index, then every fold
// of every cost trains as a run of its own over the index without the fold. Training writes
// nothing; "fold f of k" lines go to log.
Status crossValidateOnIndex(const Param& param, uint32_t seed, std::ostream& log,
                            std::ostream& results) {
  IndexFolds folds;
  {
    RandomGenerator random(seed);
    IndexSession session;
    Status status = openIndexSession(param, &random, &session);
    if (!status.isOk()) return status;
    RandomGenerator foldRandom(seed);
    status = assignIndexFolds(session.reader.get(), param.folds, foldRandom, &folds);
    if (!status.isOk()) return status;
  }
  Status status = checkFoldCount(param, folds.instances);
  if (!status.isOk()) return status;
  DiscardingStream discard;
  const TrainingStreams silent{discard, discard};
  return printCrossValidation(
      param,
      [&](const std::vector<double>& costs, std::vector<std::vector<double>>* accuracies) {
        return crossValidateIndex(param, seed, folds, costs, silent, log, accuracies);
      },
      results);
}

}  // namespace

Status runMethod(const TrainingContext& context, TrainedModel* result) {
  return methodEntry(context.param.method).run(context, result);
}

Status checkOutputsAreNoInputs(const Param& param) {
  Status status = checkOutputIsNoInput(param.model_file, {param.training_file});
  if (!status.isOk() || methodEntry(param.method).source != TrainingSource::kIndex) return status;
  status = checkOutputOutsideDirectory(param.model_file, param.training_file);
  if (status.isOk() && param.trace_interval) {
    status = checkOutputOutsideDirectory(traceDirectoryName(param), param.training_file);
  }
  return status;
}

namespace {

// Trains, cross-validates or trains every class, as param asks, with the generator seeded by seed;
// the summary goes to out.
Status trainAsAsked(const Param& param, uint32_t seed, const TrainingStreams& streams,
                    std::ostream& out, bool* stoppedEarly) {
  ProgressLog progress(streams.log);
  if (!param.all_classes && param.folds == 0) {
    return trainOneClass(param, seed, streams, &progress, out, stoppedEarly);
  }
  if (methodEntry(param.method).source == TrainingSource::kIndex) {
    if (param.folds > 0) return crossValidateOnIndex(param, seed, streams.log, out);
    return trainEveryClassOnIndex(param, seed, streams, &progress, out, stoppedEarly);
  }

  TrainingData data;
  Status status = loadTrainingData(param, &data);
  if (!status.isOk()) return status;
  if (param.folds > 0) return crossValidateData(param, seed, data, streams.log, out);
  const std::vector<int> members = allMembers(data);
  const std::vector<int> labels = classLabels(data);
  warnOfAbsentWeightedClasses(param, labels, streams.log);
  return trainEveryClass(
      param, labels,
      [&](int label, TrainedModel* trained) {
        return trainClassInMemory(param, label, seed, data, members, data.featureMap(), streams,
                                  &progress, trained);
      },
      streams, out, stoppedEarly);
}

}  // namespace

Status runForestFit(Param param, const Settings& settings, bool* stoppedEarly) {
  *stoppedEarly = false;
  Status status = startThreads(settings.threads, &param.threads);
  if (!status.isOk()) return status;
  param.line_limit = settings.lineLimit;
  uint32_t seed = 0;
  status = seedFromEnvironment(&seed);
  if (!status.isOk()) return status;

  // Quiet leaves errors (and the warnings of the trace) on standard error and the summary on
  // standard output; everything written while training goes nowhere.
  const bool quiet = param.quiet || settings.quiet;
  DiscardingStream discard;
  // A model sent to standard output comes out alone: what forestFit prints goes to standard error.
  std::ostream& out = writesToStandardOutput(param.model_file) ? std::cerr : std::cout;
  const TrainingStreams streams{quiet ? discard : out, quiet ? discard : std::cerr};
  const std::string warning = bootstrapBeyondCacheWarning(param);
  if (!warning.empty()) streams.log << warning << "\n";
  status = trainAsAsked(param, seed, streams, out, stoppedEarly);
  // The seed closes the summary, on standard error after the results: FOREST_SEED=N repeats the
  // run.
  if (status.isOk()) {
    out.flush();
    // Coordinate descent on a data file ends its marks without a line end.
    const bool marksOpen =
        !quiet && param.folds == 0 &&
        methodEntry(param.method).source == TrainingSource::kDataFile &&
        solverEntry(param.solver).optimizer == InnerOptimizer::kDualCoordinateDescent;
    std::cerr << (marksOpen ? "\n" : "") << "seed= " << seed << "\n";
  }
  return status;
}

}  // namespace forest
