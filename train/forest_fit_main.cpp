// forestFit: trains a linear SVM from an index directory (-s 0) or a data file (-s 1, -s 2) and
// writes its model file.
#include "common/program_entry.h"
#include "train/command_line.h"
#include "train/forest_fit.h"

int main(int argc, char** argv) {
  Param param;
  return runProgram(argc, argv, forestFitInterface(),
                    {[&](const CommandLine& line) { return parseCommandLine(line, &param); },
                     [&] {
                       const Status path = checkTrainingPath(param);
                       return path.isOk() ? runForestFit(param) : path;
                     }});
}
