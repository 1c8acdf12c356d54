#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "common/data_loader.h"
#include "common/progress_log.h"
#include "common/status.h"
#include "index/bsp_forest_builder.h"
#include "index/index_metadata.h"

namespace forest {

// What forestGrow builds: the index of dataFile, one tree per treeSize instances, in indexDir.
struct IndexBuildSettings {
  std::string dataFile;
  int treeSize = 0;
  int treeWidth = 0;
  std::string indexDir;
  int threads = 1;
  LineLimit lineLimit;  // the longest line of the data file
  uint64_t memory = 0;  // the build's memory budget in bytes; 0: none
  BlockLayout layout = BlockLayout::kPacked;
  // Only the trees of range when set (one range of several builds).
  bool range = false;
  TreeRange trees;
  // When not empty: the ranges built in this directory are assembled into the index instead.
  std::string partsDir;
};

// Builds the index of settings in a staging directory beside indexDir and installs it whole, so an
// earlier index there stays as it was until the new one is complete. Progress lines go to out,
// the periodic ones to log. An error names the data file when it cannot be opened, and refuses an
// index directory inside partsDir.
Status buildIndexDirectory(const IndexBuildSettings& settings, std::ostream& out, ProgressLog* log);

}  // namespace forest
