// forestScoreTrace: scores the snapshots of a model trace (or any model files) on one labelled test
// file, in one pass over the file, and prints test error against training time. With -p it also
// draws that table as an SVG picture.
#include <iostream>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/program_entry.h"
#include "common/settings.h"
#include "tools/scorer.h"
#include "tools/trace_plot.h"
#include "tools/trace_scorer.h"

using namespace forest;

namespace {

struct TraceArguments {
  std::string plotPath;  // empty: no picture
  std::string testFile;
  std::vector<std::string> modelFiles;
  int threads = 1;      // FOREST_THREADS
  LineLimit lineLimit;  // FOREST_LINE_LIMIT
};

Status scoreAndReport(const TraceArguments& args) {
  if (!args.plotPath.empty()) {
    std::vector<std::string> inputs = args.modelFiles;
    inputs.push_back(args.testFile);
    Status apart = checkOutputIsNoInput(args.plotPath, inputs);
    // The picture is drawn after every model is scored: first make sure it can be written.
    if (apart.isOk()) apart = prepareOutput(args.plotPath);
    if (!apart.isOk()) return apart;
  }
  TraceScores scores;
  const Status scored =
      scoreTrace(args.testFile, args.lineLimit, args.modelFiles, args.threads, &scores);
  if (!scored.isOk()) return scored;
  if (scores.instancesScored < kMinTestInstances) {
    // This message is written without a line end; an empty error then adds nothing to it.
    std::cerr << "Wrong test file";
    return Status::error("");
  }
  printTraceTable(scores, std::cout);
  return args.plotPath.empty() ? Status::ok() : writeTracePlot(scores, args.plotPath);
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramInterface program{"forestScoreTrace",
                                 "Usage: ./forestScoreTrace [test file] [${ls model_trace/*}]\n"
                                 "-p plot_file : before the test file: also draw test error "
                                 "against training time as an SVG picture\n",
                                 UsageStream::kStandardError,
                                 "p",
                                 2,
                                 "scoring the models"};
  TraceArguments args;
  return runProgram(argc, argv, program,
                    {[&](const CommandLine& line) {
                       // -p is the only option; given twice, the last one counts.
                       if (!line.options.empty()) args.plotPath = line.options.back().second;
                       args.testFile = line.arguments[0];
                       args.modelFiles.assign(line.arguments.begin() + 1, line.arguments.end());
                       args.lineLimit = line.settings.lineLimit;
                       return startThreads(line.settings.threads, &args.threads);
                     },
                     [&] { return scoreAndReport(args); }});
}
