// forestGrow: reads a data file once and writes its index directory (one tree per tree_size
// instances, a random sample and the metadata).
#include <iostream>
#include <string>

#include "common/data_loader.h"
#include "common/fatal.h"
#include "common/int_argument.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "index/bsp_forest_builder.h"
#include "index/index_directory.h"
#include "index/instance_count.h"

namespace {

const char kUsage[] = "Usage: forestGrow data_file tree_size tree_width [index_dir.]";

[[noreturn]] void usageError(const std::string& message) {
  std::cout << kUsage << std::endl;
  fatal(message);
}

int positiveArgument(const char* text, const char* name) {
  int value = 0;
  if (!parseIntArgument(text, &value) || value < 1) {
    usageError(std::string(name) + " must be a whole number of at least 1, not \"" + text + "\"");
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  // Too few arguments is a failure like any other: the usage text (on standard output), exit 1.
  if (argc < 4) {
    std::cout << kUsage << std::endl;
    return 1;
  }
  const std::string dataFile = argv[1];
  const int treeSize = positiveArgument(argv[2], "tree_size");
  const int treeWidth = positiveArgument(argv[3], "tree_width");
  const std::string indexDir = argc > 4 ? argv[4] : defaultIndexDirectory(dataFile);

  DataLoader loader(dataFile);
  if (!loader.isOpen()) fatal("cannot open data file " + dataFile);
  std::string staging;
  exitOnError(stageIndexDirectory(indexDir, dataFile, &staging));
  RandomGenerator random;  // never seeded: the same arguments give the same index
  BSPForestBuilder builder(&loader, treeSize, treeWidth, staging, random);
  // FOREST_QUIET=1 leaves only the errors.
  DiscardingStream discard;
  const bool quiet = quietRequested();
  ProgressLog log(quiet ? discard : std::cerr);
  builder.setProgressLog(&log, quiet ? -1 : countInstances(dataFile));
  const Status built = builder.build(quiet ? discard : std::cout);
  if (!built.isOk()) {
    discardStagingDirectory(staging);
    fatal(built.message());
  }
  exitOnError(installIndexDirectory(staging, indexDir));
  return 0;
}
