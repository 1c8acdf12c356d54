#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/instance.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/status.h"
#include "index/distance.h"

// Turns a data file into an index directory, one pass over the file in chunks of treeSize
// instances. Layout of the index directory:
//   metainfo.txt    global metadata (instances, features, trees, blocks, duplicate times); written
//                   last, so a failed or interrupted build leaves none
//   random          binary instance records of the first chunks (at least randomSampleSize
//                   instances when the file has them), in data-file order
//   tree<k>/        one per tree, k = 0, 1, ...: its block files (r, r_<j>, r_<j>_<k>, ...) and
//                   its metainfo.txt (width, instances, blocks)
class BSPForestBuilder {
 public:
  // A chunk is appended to the random file while fewer instances than this were appended before it.
  static constexpr int kRandomSampleSize = 500000;

  // Reads from loader (borrowed, counters at 0) into indexDir, which must exist and be empty,
  // drawing every random number from generator (borrowed). REQUIRES treeSize >= 1 and
  // treeWidth >= 1.
  BSPForestBuilder(DataLoader* loader, int treeSize, int treeWidth, std::string indexDir,
                   RandomGenerator& generator, int randomSampleSize = kRandomSampleSize);
  BSPForestBuilder(const BSPForestBuilder&) = delete;
  BSPForestBuilder& operator=(const BSPForestBuilder&) = delete;

  // Builds and writes every tree, the random file and the metadata, printing "Tree k built." on
  // progress after each tree. Stops at the first failure (a malformed data line, a file or
  // directory that cannot be written), whose message names the path.
  Status build(std::ostream& progress);
  // After a tree, when log (borrowed, may be null) says a line is due: "Tree k of K built. N
  // instances so far.", k counted from 1. K comes from expectedInstances, the data file's instance
  // count; without it (-1) the line reads "Tree k built. N instances so far."
  void setProgressLog(ProgressLog* log, long long expectedInstances) {
    progressLog_ = log;
    expectedInstances_ = expectedInstances;
  }

  int treeCount() const { return treeCount_; }
  int blockTotal() const { return blockTotal_; }

 private:
  // Builds the tree over chunk[begin, end) and writes its directory.
  Status buildTree(const std::vector<Instance*>& chunk, std::size_t begin, std::size_t end,
                   std::ostream& progress);
  Status appendToRandomFile(const std::vector<Instance*>& chunk);
  Status writeIndexMetadata() const;

  DataLoader* loader_;
  // One tree per chunk and one round: every instance is indexed exactly once.
  const int treesPerChunk_ = 1;
  const int duplicateTimes_ = 1;
  int treeSize_;
  int treeWidth_;
  int treeCount_ = 0;
  int blockTotal_ = 0;
  std::string indexDir_;
  DistFunc distFunc_ = boundaryDistFunc;
  RandomGenerator& generator_;
  int randomSampleSize_;
  std::ofstream random_;
  std::string randomPath_;
  long long randomAppended_ = 0;
  ProgressLog* progressLog_ = nullptr;
  long long expectedInstances_ = -1;
  long long instancesIndexed_ = 0;
};
