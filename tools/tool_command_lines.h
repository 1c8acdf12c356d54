#pragma once

#include <string>
#include <vector>

#include "common/command_line_text.h"
#include "common/data_loader.h"
#include "common/option_table.h"

namespace forest {

// The command lines of forestMix, forestScore and forestScoreTrace: what --help says of each, and
// the options of the scorers with what reads them.

// forestMix data_file output_file block_size.
CommandLineText forestMixCommandLine();

// What forestScore's command line sets.
struct ScoreSettings {
  bool decisionValues = false;  // -d: write decision values instead of predictions
  bool quiet = false;           // -q: write no report
  bool unlabelled = false;      // -u: the lines may lack their labels; no report
  int threads = 1;              // FOREST_THREADS
  LineLimit lineLimit;          // FOREST_LINE_LIMIT
  std::string testFile;
  std::string modelFile;
  std::string predictionsFile;

  // Whether the run prints measures, which a file without labels has none of and -q leaves out.
  bool measures() const { return !unlabelled && !quiet; }
};

// forestScore [options] test_file model_file prediction_output.
const CommandLineTable<ScoreSettings>& forestScoreTable();

// What forestScoreTrace's command line sets.
struct TraceArguments {
  std::string plotPath;  // empty: no picture
  bool quiet = false;    // -q: no table
  std::string testFile;
  std::vector<std::string> modelFiles;
  int threads = 1;      // FOREST_THREADS
  LineLimit lineLimit;  // FOREST_LINE_LIMIT
};

// forestScoreTrace [options] test_file model_file [model_file ...].
const CommandLineTable<TraceArguments>& forestScoreTraceTable();

}  // namespace forest
