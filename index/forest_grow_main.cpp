// forestGrow: reads a data file once and writes its index directory (one tree per tree_size
// instances, a random sample and the metadata).
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/memory_budget.h"
#include "common/number_argument.h"
#include "common/program_entry.h"
#include "common/progress_log.h"
#include "common/quoted_input.h"
#include "common/settings.h"
#include "index/index_build.h"
#include "index/index_command_lines.h"
#include "index/index_directory.h"
#include "index/tree_range.h"

using namespace forest;

namespace {

Status readArguments(const CommandLine& line, IndexBuildSettings* settings) {
  settings->lineLimit = line.settings.lineLimit;
  settings->dataFile = line.arguments[0];
  Status status =
      readArgument("tree_size", line.arguments[1], kPositiveWholeNumber, &settings->treeSize);
  if (status.isOk()) {
    status =
        readArgument("tree_width", line.arguments[2], kPositiveWholeNumber, &settings->treeWidth);
  }
  settings->indexDir =
      line.arguments.size() > 3 ? line.arguments[3] : defaultIndexDirectory(settings->dataFile);
  return status;
}

// FOREST_TREES=first:last builds only those trees (a range, for one of several processes or
// machines); FOREST_PARTS=dir assembles the ranges in dir into the index. FOREST_LAYOUT=files
// writes one file per block instead of one packed file per tree.
Status readMode(IndexBuildSettings* settings) {
  const char* trees = std::getenv("FOREST_TREES");
  const char* parts = std::getenv("FOREST_PARTS");
  if (trees != nullptr && parts != nullptr) {
    return Status::error(
        "FOREST_TREES and FOREST_PARTS cannot be given together: build a range, or assemble "
        "ranges");
  }
  if (parts != nullptr) settings->partsDir = parts;
  if (const char* layout = std::getenv("FOREST_LAYOUT")) {
    const std::string value = layout;
    if (value == "files")
      settings->layout = BlockLayout::kFiles;
    else if (value != "packed")
      return Status::error("FOREST_LAYOUT must be packed or files, not " + quoteInput(value));
  }
  if (trees == nullptr) return Status::ok();
  settings->range = true;
  return parseTreeRange("FOREST_TREES", trees, &settings->trees);
}

Status grow(IndexBuildSettings settings, const Settings& program) {
  holdAllocatorToBudget();
  Status status = readMode(&settings);
  if (status.isOk()) status = startThreads(program.threads, &settings.threads);
  if (status.isOk()) status = memoryBudgetFromEnvironment(&settings.memory);
  if (!status.isOk()) return status;
  // FOREST_QUIET=1 leaves only the errors.
  DiscardingStream discard;
  const bool quiet = program.quiet;
  ProgressLog log(quiet ? discard : std::cerr);
  status = buildIndexDirectory(settings, quiet ? discard : std::cout, &log);
  // The seed closes the run, as in the programs whose seed FOREST_SEED sets.
  if (status.isOk()) std::cerr << "seed= " << BSPForestBuilder::kBuildSeed << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramInterface program =
      programInterface(forestGrowCommandLine(), UsageStream::kStandardOutput, "building the index");
  IndexBuildSettings settings;
  Settings programSettings;
  return runProgram(argc, argv, program,
                    {[&](const CommandLine& line) {
                       programSettings = line.settings;
                       return readArguments(line, &settings);
                     },
                     [&] { return grow(settings, programSettings); }});
}
