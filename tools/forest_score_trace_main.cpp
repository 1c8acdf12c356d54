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
#include "tools/tool_command_lines.h"
#include "tools/trace_plot.h"
#include "tools/trace_scorer.h"

using namespace forest;

namespace {

Status scoreAndReport(const TraceArguments& args) {
  Status once = checkStandardInputReadOnce(args.testFile, args.modelFiles);
  if (!once.isOk()) return once;
  if (!args.plotPath.empty()) {
    std::vector<std::string> inputs = args.modelFiles;
    inputs.push_back(args.testFile);
    Status apart = checkOutputIsNoInput(args.plotPath, inputs);
    // The picture is drawn after every model is scored: first make sure it can be written.
    if (apart.isOk()) apart = prepareOutput(args.plotPath);
    if (!apart.isOk()) return apart;
  }
  TraceScores scores;
  Status scored = scoreTrace(args.testFile, args.lineLimit, args.modelFiles, args.threads, &scores);
  if (!scored.isOk()) return scored;
  if (scores.instancesScored == 0) {
    // This message is written without a line end; an empty error then adds nothing to it.
    std::cerr << kWrongTestFile;
    return Status::error("");
  }
  // A picture sent to standard output comes out alone: the table goes to standard error.
  if (!args.quiet) {
    const bool plotOnStandardOutput =
        !args.plotPath.empty() && writesToStandardOutput(args.plotPath);
    printTraceTable(scores, plotOnStandardOutput ? std::cerr : std::cout);
  }
  return args.plotPath.empty() ? Status::ok() : writeTracePlot(scores, args.plotPath);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLineTable<TraceArguments>& table = forestScoreTraceTable();
  TraceArguments args;
  return runProgram(argc, argv, table.interface(UsageStream::kStandardError, "scoring the models"),
                    {[&](const CommandLine& line) {
                       // -p given twice: the last one counts.
                       Status status = table.applyOptions(line, &args);
                       if (!status.isOk()) return status;
                       args.testFile = line.arguments[0];
                       args.modelFiles.assign(line.arguments.begin() + 1, line.arguments.end());
                       args.lineLimit = line.settings.lineLimit;
                       return startThreads(line.settings.threads, &args.threads);
                     },
                     [&] { return scoreAndReport(args); }});
}
