/*
 * Builds or assembles an index in a staging directory and then puts it in place. Refusals that
 * need no building come first; then the staging directory is made, filled by buildStaged and
 * handed to installIndexDirectory, so a failure in an earlier step leaves the index directory as
 * it was.
 */
#include "index/index_build.h"

#include "common/data_loader.h"
#include "common/file_util.h"
#include "common/staging.h"
#include "common/thread_count.h"
#include "index/forest_assembly.h"
#include "index/index_directory.h"

namespace forest {

namespace {

Status buildStaged(const IndexBuildSettings& settings, const std::string& indexDir,
                   std::ostream& out, ProgressLog* log) {
  // A non-empty partsDir takes over the whole job: no builder is made, so the thread, memory,
  // layout and range settings play no part.
  if (!settings.partsDir.empty()) {
    return assembleIndex(settings.dataFile, settings.treeSize, settings.treeWidth,
                         settings.partsDir, indexDir);
  }
  BSPForestBuilder builder(settings.dataFile, settings.treeSize, settings.treeWidth, indexDir);
  builder.setThreads(threadsForFile(settings.threads, settings.dataFile));
  builder.setLineLimit(settings.lineLimit);
  builder.setBlockLayout(settings.layout);
  builder.setMemoryBudget(settings.memory);
  if (settings.range) builder.setTreeRange(settings.trees);
  builder.setProgressLog(log);
  return builder.build(out);
}

}  // namespace

Status buildIndexDirectory(const IndexBuildSettings& settings, std::ostream& out,
                           ProgressLog* log) {
  if (!settings.partsDir.empty() && isWithinDirectory(settings.indexDir, settings.partsDir)) {
    // The next assembly would take the index for a range.
    return Status::error("the index directory " + settings.indexDir +
                         " is inside the tree range directory " + settings.partsDir +
                         " (FOREST_PARTS); build it elsewhere");
  }
  // Tested before staging, so that a data file that cannot be opened ends the run with no
  // directory created.
  if (!DataLoader(settings.dataFile, settings.lineLimit).isOpen())
    return Status::error("cannot open data file " + settings.dataFile);
  // Removed on every way out, also when an allocation failure unwinds the build; after the
  // install it holds the earlier index, or nothing.
  StagingPath staging;
  Status status = stageIndexDirectory(settings.indexDir, settings.dataFile, &staging);
  if (status.isOk()) status = buildStaged(settings, staging.path(), out, log);
  if (!status.isOk()) return status;
  return installIndexDirectory(staging.path(), settings.indexDir);
}

}  // namespace forest
