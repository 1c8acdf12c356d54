// forestFit: trains a linear SVM from an index directory (-s 0) or a data file (-s 1, -s 2) and
// writes its model file.
#include "common/file_util.h"
#include "common/program_entry.h"
#include "train/command_line.h"
#include "train/forest_fit.h"
#include "train/sample_model.h"

using namespace forest;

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

Status fit(const Param& param, const Settings& settings, bool* stoppedEarly) {
  Status status = checkTrainingPath(param);
  if (status.isOk()) status = checkOutputsAreNoInputs(param);
  if (status.isOk()) status = prepareOutputs(param);
  return status.isOk() ? runForestFit(param, settings, stoppedEarly) : status;
}

}  // namespace

int main(int argc, char** argv) {
  Param param;
  Settings settings;
  bool stoppedEarly = false;
  return runProgram(argc, argv, forestFitInterface(),
                    {[&](const CommandLine& line) {
                       settings = line.settings;
                       return parseCommandLine(line, &param);
                     },
                     [&] { return fit(param, settings, &stoppedEarly); },
                     [&] { return stoppedEarly ? kStoppedEarlyExitStatus : 0; }});
}
