// forestGrow: reads a data file once and writes its index directory (one tree per tree_size
// instances, a random sample and the metadata).
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/data_loader.h"
#include "common/file_util.h"
#include "common/memory_budget.h"
#include "common/number_argument.h"
#include "common/program_entry.h"
#include "common/progress_log.h"
#include "common/quoted_input.h"
#include "common/settings.h"
#include "index/bsp_forest_builder.h"
#include "index/forest_assembly.h"
#include "index/index_command_lines.h"
#include "index/index_directory.h"
#include "index/tree_range.h"

using namespace forest;

namespace {

struct GrowArguments {
  std::string dataFile;
  int treeSize = 0;
  int treeWidth = 0;
  std::string indexDir;
  Settings settings;
};

Status readArguments(const CommandLine& line, GrowArguments* args) {
  args->settings = line.settings;
  args->dataFile = line.arguments[0];
  Status status =
      readArgument("tree_size", line.arguments[1], kPositiveWholeNumber, &args->treeSize);
  if (status.isOk())
    status = readArgument("tree_width", line.arguments[2], kPositiveWholeNumber, &args->treeWidth);
  args->indexDir =
      line.arguments.size() > 3 ? line.arguments[3] : defaultIndexDirectory(args->dataFile);
  return status;
}

// FOREST_TREES=first:last builds only those trees (a range, for one of several processes or
// machines); FOREST_PARTS=dir assembles the ranges in dir into the index. FOREST_LAYOUT=files
// writes one file per block instead of one packed file per tree.
struct GrowMode {
  bool range = false;
  TreeRange trees;
  std::string partsDir;
  BlockLayout layout = BlockLayout::kPacked;
};

Status readMode(GrowMode* mode) {
  const char* trees = std::getenv("FOREST_TREES");
  const char* parts = std::getenv("FOREST_PARTS");
  if (trees != nullptr && parts != nullptr) {
    return Status::error(
        "FOREST_TREES and FOREST_PARTS cannot be given together: build a range, or assemble "
        "ranges");
  }
  if (parts != nullptr) mode->partsDir = parts;
  if (const char* layout = std::getenv("FOREST_LAYOUT")) {
    const std::string value = layout;
    if (value == "files")
      mode->layout = BlockLayout::kFiles;
    else if (value != "packed")
      return Status::error("FOREST_LAYOUT must be packed or files, not " + quoteInput(value));
  }
  if (trees == nullptr) return Status::ok();
  mode->range = true;
  return parseTreeRange("FOREST_TREES", trees, &mode->trees);
}

Status build(const GrowArguments& args, const GrowMode& mode, int threads, uint64_t memory,
             const std::string& indexDir) {
  if (!mode.partsDir.empty())
    return assembleIndex(args.dataFile, args.treeSize, args.treeWidth, mode.partsDir, indexDir);
  BSPForestBuilder builder(args.dataFile, args.treeSize, args.treeWidth, indexDir);
  builder.setThreads(threads);
  builder.setLineLimit(args.settings.lineLimit);
  builder.setBlockLayout(mode.layout);
  builder.setMemoryBudget(memory);
  if (mode.range) builder.setTreeRange(mode.trees);
  // FOREST_QUIET=1 leaves only the errors.
  DiscardingStream discard;
  const bool quiet = args.settings.quiet;
  ProgressLog log(quiet ? discard : std::cerr);
  builder.setProgressLog(&log);
  return builder.build(quiet ? discard : std::cout);
}

Status grow(const GrowArguments& args) {
  holdAllocatorToBudget();
  GrowMode mode;
  Status status = readMode(&mode);
  int threads = 1;
  uint64_t memory = 0;
  if (status.isOk()) status = startThreads(args.settings.threads, &threads);
  if (status.isOk()) status = memoryBudgetFromEnvironment(&memory);
  if (!status.isOk()) return status;
  if (!mode.partsDir.empty() && isWithinDirectory(args.indexDir, mode.partsDir)) {
    // The next assembly would take the index for a range.
    return Status::error("the index directory " + args.indexDir +
                         " is inside the tree range directory " + mode.partsDir +
                         " (FOREST_PARTS); build it elsewhere");
  }
  if (!DataLoader(args.dataFile).isOpen())
    return Status::error("cannot open data file " + args.dataFile);
  // Removed on every way out, also when an allocation failure unwinds the build; after the
  // install it holds the earlier index, or nothing.
  StagingPath staging;
  status = stageIndexDirectory(args.indexDir, args.dataFile, &staging);
  if (status.isOk()) status = build(args, mode, threads, memory, staging.path());
  if (status.isOk()) status = installIndexDirectory(staging.path(), args.indexDir);
  // The seed closes the run, as in the programs whose seed FOREST_SEED sets.
  if (status.isOk()) std::cerr << "seed= " << BSPForestBuilder::kBuildSeed << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramInterface program =
      programInterface(forestGrowCommandLine(), UsageStream::kStandardOutput, "building the index");
  GrowArguments args;
  return runProgram(argc, argv, program,
                    {[&](const CommandLine& line) { return readArguments(line, &args); },
                     [&] { return grow(args); }});
}
