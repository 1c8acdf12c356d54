// forestFit: trains a linear SVM from an index directory (-s 0) or a data file (-s 1, -s 2) and
// writes its model file.
#include <iostream>

#include "common/file_util.h"
#include "common/program_entry.h"
#include "solvers/sample_model.h"
#include "train/command_line.h"
#include "train/forest_fit.h"

namespace {

// Checks before training that the model file and the trace directory can be written, so that
// hours of training are not lost to an output that never could be.
Status prepareOutputs(const Param& param) {
  Status status = prepareOutput(param.model_file);
  if (status.isOk() && param.trace_interval) {
    status = prepareOutputDirectory(traceDirectoryName(param), snapshotName(0));
  }
  return status;
}

// Sends what the trainer prints to standard output to standard error while it lives: a model
// written to standard output then comes out alone.
class ProgressOnStandardError {
 public:
  ProgressOnStandardError() : previous_(std::cout.rdbuf(std::cerr.rdbuf())) {}
  ~ProgressOnStandardError() { std::cout.rdbuf(previous_); }
  ProgressOnStandardError(const ProgressOnStandardError&) = delete;
  ProgressOnStandardError& operator=(const ProgressOnStandardError&) = delete;

 private:
  std::streambuf* previous_;
};

Status fit(const Param& param) {
  Status status = checkTrainingPath(param);
  if (status.isOk()) status = prepareOutputs(param);
  if (!status.isOk()) return status;
  if (!writesToStandardOutput(param.model_file)) return runForestFit(param);
  ProgressOnStandardError progress;
  return runForestFit(param);
}

}  // namespace

int main(int argc, char** argv) {
  Param param;
  return runProgram(argc, argv, forestFitInterface(),
                    {[&](const CommandLine& line) { return parseCommandLine(line, &param); },
                     [&] { return fit(param); }});
}
