#include "train/forest_fit.h"

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "common/file_util.h"
#include "solvers/sample_model.h"
#include "train/command_line.h"
#include "train/in_memory_methods.h"
#include "train/indexed_method.h"
#include "train/inner_solver.h"
#include "train/training_method.h"

namespace {

// Installs the model sampler on model when -t asked for a trace.
Status startTrace(const Param& param, const std::string& traceDir, LinearSVM* model) {
  if (!param.trace_interval) return Status::ok();
  std::string message;
  Status status = installModelSampler(traceDir, *param.trace_interval, model, &message);
  if (!message.empty()) std::cerr << message << "\n";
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
  p = &param;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::string traceDir = traceDirectoryName(param);

  InnerSolver solver;
  status = buildInnerSolver(param, &solver);
  if (!status.isOk()) return status;
  TrainingContext context{param, solver.objective.get(), solver.optimizer.get(),
                          [&](LinearSVM* model) { return startTrace(param, traceDir, model); }};
  TrainedModel trained;
  status = runMethod(context, &trained);
  if (!status.isOk()) return status;

  std::cout << "\n";
  std::cout << "train time= " << std::difftime(std::time(nullptr), start) << "\n";
  std::cout << "iter= " << trained.iterations << "\n";
  if (param.solver != 1 && trained.model) std::cout << "#SV= " << trained.model->alphaSize() << "\n";
  if (!trained.model) return Status::error("the model is not saveable.");
  return trained.model->save(param.model_file);
}
