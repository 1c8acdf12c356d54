// forestScoreTrace: scores the snapshots of a model trace (or any model files) on one labelled test
// file, in one pass over the file, and prints test error against training time. With -p it also
// draws that table as an SVG picture.
#include <iostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/file_util.h"
#include "tools/scorer.h"
#include "tools/trace_plot.h"
#include "tools/trace_scorer.h"

namespace {

const char kUsage[] =
    "Usage: ./forestScore [test file] [${ls model_trace/*}]\n"
    "-p plot_file : before the test file: also draw test error against training time as an SVG picture";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string plotPath;
  if (!args.empty() && args[0] == "-p") {
    if (args.size() < 2) fatal(kUsage);
    if (!plotPath.empty()) exitOnError(checkOutputIsNoInput(plotPath, args));
    plotPath = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) fatal(kUsage);
  if (!plotPath.empty()) exitOnError(checkOutputIsNoInput(plotPath, args));

  TraceScores scores;
  exitOnError(scoreTrace(args[0], std::vector<std::string>(args.begin() + 1, args.end()), &scores));
  if (scores.instancesScored < kMinTestInstances) fatalWithoutNewline("Wrong test file");
  printTraceTable(scores, std::cout);
  if (!plotPath.empty()) exitOnError(writeTracePlot(scores, plotPath));
  return 0;
}
