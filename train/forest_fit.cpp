#include "train/forest_fit.h"

#include <cstdint>
#include <ctime>
#include <iostream>
#include <memory>

#include "common/file_util.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/thread_count.h"
#include "train/command_line.h"
#include "train/in_memory_methods.h"
#include "train/indexed_method.h"
#include "train/inner_solver.h"
#include "train/sample_model.h"
#include "train/training_method.h"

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

Status runMethod(const TrainingContext& context, TrainedModel* result) {
  switch (context.param.method) {
    case 0: return runIndexedMethod(context, result);
    case 1: return runCCCPMethod(context, result);
    default: return runNoRelaxationMethod(context, result);
  }
}

}  // namespace

Status runForestFit(Param param) {
  const std::time_t start = std::time(nullptr);
  Status status = checkOutputIsNoInput(param.model_file, {param.training_file});
  if (!status.isOk()) return status;
  status = threadCountFromEnvironment(&param.threads);
  if (!status.isOk()) return status;
  // Seeded with the time in seconds: two runs started in the same second train alike.
  RandomGenerator random(static_cast<uint32_t>(std::time(nullptr)));
  std::unique_ptr<SampleModel> trace;
  if (param.trace_interval) {
    trace = std::make_unique<SampleModel>(traceDirectoryName(param), *param.trace_interval, std::cerr);
  }

  // Quiet leaves errors (and the warnings of the trace) on standard error and the summary on
  // standard output; everything written while training goes nowhere.
  const bool quiet = param.quiet || quietRequested();
  DiscardingStream discard;
  const TrainingStreams streams{quiet ? discard : std::cout, quiet ? discard : std::cerr};
  ProgressLog progress(streams.log);
  InnerSolver solver;
  status = buildInnerSolver(param, random, trace.get(), streams, &solver);
  if (!status.isOk()) return status;
  TrainingContext context{param,       solver.objective.get(), solver.optimizer.get(),
                          trace.get(), &random,                streams,
                          &progress,   [&](LinearSVM* model) { return startTrace(trace.get(), model, streams.log); }};
  TrainedModel trained;
  status = runMethod(context, &trained);
  if (!status.isOk()) return status;

  std::cout << "\n";
  std::cout << "train time= " << std::difftime(std::time(nullptr), start) << "\n";
  std::cout << "iter= " << trained.iterations << "\n";
  if (param.solver != 1 && trained.model) std::cout << "#SV= " << trained.model->alphaSize() << "\n";
  std::cout << "obj= " << trained.fit.objective << "\n";
  std::cout << "training error= " << trained.fit.error << "\n";
  if (!trained.model) return Status::error("the model is not saveable.");
  return trained.model->save(param.model_file);
}
