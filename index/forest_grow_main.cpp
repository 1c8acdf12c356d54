// forestGrow: reads a data file once and writes its index directory (one tree per tree_size
// instances, a random sample and the metadata).
#include <iostream>
#include <string>

#include "common/data_loader.h"
#include "common/number_argument.h"
#include "common/program_entry.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "index/bsp_forest_builder.h"
#include "index/index_directory.h"
#include "index/instance_count.h"

namespace {

struct GrowArguments {
  std::string dataFile;
  int treeSize = 0;
  int treeWidth = 0;
  std::string indexDir;
};

Status readArguments(const CommandLine& line, GrowArguments* args) {
  args->dataFile = line.arguments[0];
  Status status =
      readArgument("tree_size", line.arguments[1], kPositiveWholeNumber, &args->treeSize);
  if (status.isOk())
    status = readArgument("tree_width", line.arguments[2], kPositiveWholeNumber, &args->treeWidth);
  args->indexDir =
      line.arguments.size() > 3 ? line.arguments[3] : defaultIndexDirectory(args->dataFile);
  return status;
}

Status grow(const GrowArguments& args) {
  DataLoader loader(args.dataFile);
  if (!loader.isOpen()) return Status::error("cannot open data file " + args.dataFile);
  // Removed on every way out, also when an allocation failure unwinds the build; after the
  // install it holds the earlier index, or nothing.
  StagingPath staging;
  Status status = stageIndexDirectory(args.indexDir, args.dataFile, &staging);
  if (!status.isOk()) return status;
  RandomGenerator random;  // never seeded: the same arguments give the same index
  BSPForestBuilder builder(&loader, args.treeSize, args.treeWidth, staging.path(), random);
  // FOREST_QUIET=1 leaves only the errors.
  DiscardingStream discard;
  const bool quiet = quietRequested();
  ProgressLog log(quiet ? discard : std::cerr);
  builder.setProgressLog(&log, quiet ? -1 : countInstances(args.dataFile));
  status = builder.build(quiet ? discard : std::cout);
  if (!status.isOk()) return status;
  return installIndexDirectory(staging.path(), args.indexDir);
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramInterface program{"forestGrow",
                                 "Usage: forestGrow data_file tree_size tree_width [index_dir.]\n",
                                 UsageStream::kStandardOutput,
                                 "",
                                 3,
                                 "building the index"};
  GrowArguments args;
  return runProgram(argc, argv, program,
                    {[&](const CommandLine& line) { return readArguments(line, &args); },
                     [&] { return grow(args); }});
}
