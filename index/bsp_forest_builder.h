#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/feature_map.h"
#include "common/first_exception.h"
#include "common/instance.h"
#include "common/piece_reader.h"
#include "common/progress_log.h"
#include "common/status.h"
#include "index/distance.h"
#include "index/index_metadata.h"
#include "index/stretch_budget.h"

namespace forest {

class OrderedAppender;

// Trees first .. last of a build, counted from 0, last included.
struct TreeRange {
  int first = 0;
  int last = INT_MAX;
};

// Turns a data file into an index directory, one tree per stretch of treeSize instances. Layout of
// the index directory:
//   metainfo.txt    global metadata (instances, features, trees, blocks, duplicate times); written
//                   last, so a failed or interrupted build leaves none
//   random          binary instance records of the first stretches (at least randomSampleSize
//                   instances when the file has them), in data-file order
//   tree<k>/        one per tree, k = 0, 1, ...: its packed block file (blocks), or with the
//                   layout BlockLayout::kFiles one file per block (r, r_<j>, r_<j>_<k>, ...), and
//                   its metainfo.txt (width, instances, blocks, and the layout when packed)
//   feature_map     the distinct feature indices, when renumbering them pays (see
//                   index/feature_map_file.h); the other files keep the original indices
//
// Trees are built on several threads (setThreads), each from its own random stream (streamSeed of
// the build's seed and the tree number), and inside a tree the distances of a node's members to its
// pivots are spread over the threads too; the directory is byte for byte the same for any number of
// threads and any memory budget. A plain data file is first scanned for where each stretch, and
// each piece of kDataPieceSize instances of a stretch, begins; each tree then reads its own
// stretch, its pieces parsed on every thread. A compressed file or a pipe is read once in order, a
// batch of stretches at a time. Either way at most one stretch per thread is in memory, with the
// random file's records of those stretches, and no more than fit in the memory budget
// (setMemoryBudget): the first stretch is read alone and measured, and a tree starts once what its
// stretch is expected to take, from the most memory a byte of text (an instance, for a file read in
// order) took so far, fits beside the trees under way; one tree is always under way.
//
// A build may be limited to a range of trees (setTreeRange), so that several processes or machines
// build one index: the directory then holds those trees, the random records among them and, instead
// of metainfo.txt, the range's description trees.txt (see index/tree_range.h), from which
// assembleIndex (index/forest_assembly.h) makes the index.
class BSPForestBuilder {
 public:
  // A stretch is appended to the random file while fewer instances than this were appended before
  // it.
  static constexpr int kRandomSampleSize = 500000;
  // forestGrow takes no seed: the same arguments give the same index.
  static constexpr uint32_t kBuildSeed = 1;

  // Reads dataFile into indexDir, which must exist and be empty. REQUIRES treeSize >= 1 and
  // treeWidth >= 1.
  BSPForestBuilder(std::string dataFile, int treeSize, int treeWidth, std::string indexDir,
                   int randomSampleSize = kRandomSampleSize);
  BSPForestBuilder(const BSPForestBuilder&) = delete;
  BSPForestBuilder& operator=(const BSPForestBuilder&) = delete;

  // The seed of the build (kBuildSeed unless set), from which every tree's stream is seeded.
  void setSeed(uint32_t seed) { seed_ = seed; }
  // How the trees' blocks are stored (packed unless set).
  void setBlockLayout(BlockLayout layout) { layout_ = layout; }
  // Threads of the build (1, the default, builds everything on the calling thread). REQUIRES >= 1.
  void setThreads(int threads) { threads_ = threads; }
  // The longest line of the data file (the program's settings); kDefaultMaxLineBytes unless set.
  void setLineLimit(const LineLimit& limit) { lineLimit_ = limit; }
  // The memory the whole build may take, in bytes (unset, no bound but the threads). When a stretch
  // alone takes more than the budget leaves for stretches, the trees are built one at a time and
  // the progress log says so once.
  void setMemoryBudget(uint64_t bytes) { memoryBudget_ = bytes; }
  // Builds only the trees of range (its last clamped to the last tree of the data file) and
  // describes them in trees.txt instead of writing metainfo.txt. Needs a plain data file.
  void setTreeRange(TreeRange range) {
    range_ = range;
    rangeOnly_ = true;
  }
  // After a tree, when log (borrowed, may be null) says a line is due: "Tree k of K built. N
  // instances so far.", k counted from 1, K the number of trees of the data file; when that cannot
  // be known ahead (a compressed file, a pipe) the line reads "Tree k built. N instances so far."
  // With a memory budget the line goes on " Memory budget B, T trees at once.", T the most trees
  // under way at one time so far.
  void setProgressLog(ProgressLog* log) { progressLog_ = log; }

  // Builds and writes the trees, the random file and the metadata, printing "Tree k built." on
  // progress for each tree, in tree order. Stops at the first failure in data-file order (a
  // malformed data line, a file or directory that cannot be written), whose message names the path.
  Status build(std::ostream& progress);

  int treeCount() const { return treeCount_; }
  int blockTotal() const { return blockTotal_; }

 private:
  // What the build of one tree left, for the totals and the report in tree order.
  struct TreeOutcome {
    Status status = Status::ok();
    bool done = false;
    int instances = 0;
    int blocks = 0;
    int dimension = 0;
    // The distinct feature indices of the tree's stretch, until they join the build's union.
    std::vector<uint32_t> features;
  };
  // The instances of one stretch, owned while its tree is built.
  struct Stretch {
    OwnedInstances<std::vector<Instance*>> instances;
    // Its random file records, one string per piece, when it goes to the random file.
    std::vector<std::string> records;
  };

  // The trees under way of a build from the piece starts, each a task of the build's parallel
  // region.
  struct Schedule {
    Schedule(const std::vector<DataPosition>& starts, uint64_t stretchMemory, int threads)
        : pieceStarts(starts), budget(stretchMemory, threads) {}
    const std::vector<DataPosition>& pieceStarts;
    std::mutex mutex;  // guards budget and next
    StretchBudget budget;
    int next = 0;                     // the next tree of the range to start
    std::atomic<bool> failed{false};  // a tree failed: no more start
    // The first exception of the trees' tasks, rethrown after the build's parallel region.
    FirstException failure;
    OrderedAppender* randomRecords = nullptr;
  };

  // Every tree of the range reads its own stretch from the piece starts (see findStretchStarts).
  Status buildFromStretchStarts(const std::vector<DataPosition>& pieceStarts,
                                std::ostream& progress);
  // Starts, as tasks, the next trees of the range whose stretches fit in the budget.
  void startTrees(Schedule& schedule, std::ostream& progress);
  // Tree i of the range, which started expecting its stretch to take expected bytes.
  void growTree(Schedule& schedule, int i, uint64_t expected, std::ostream& progress);
  // The bytes of text of tree k's stretch.
  uint64_t stretchBytes(int k, const std::vector<DataPosition>& pieceStarts) const;
  // What the budget leaves for the stretches, beside the program and its readers.
  uint64_t stretchMemory() const;
  // Says once on the progress log that a stretch alone takes more than the budget leaves; called
  // in the report's critical section.
  void warnOnceAboutBudget();
  // One reader in file order, a batch at a time of at most one stretch per thread, as many as fit
  // in the budget.
  Status buildInOrder(std::ostream& progress);
  // Reads tree k's stretch, its pieces as tasks (each also writing its records when the stretch
  // goes to the random file); the first failure in file order is reported.
  Status readStretch(int k, const std::vector<DataPosition>& pieceStarts, Stretch* stretch,
                     int* dimension) const;
  int treeCountOfData() const {
    return static_cast<int>((dataInstances_ + treeSize_ - 1) / treeSize_);
  }
  int pieceSize() const { return std::min(kDataPieceSize, treeSize_); }
  bool inRandomSample(int k) const { return 1LL * k * treeSize_ < randomSampleSize_; }
  // Trees of the range whose stretches go to the random file (the first ones).
  int randomTrees() const;
  Status appendToRandomFile(const std::vector<Instance*>& instances);
  // Builds tree k over the stretch and writes its directory; the outcome gets its counts.
  Status buildTree(int k, const std::vector<Instance*>& instances, TreeOutcome* outcome) const;
  // Marks tree k done and reports, in tree order, every tree done since the last report; atOnce is
  // the most trees under way at one time so far.
  void finishTree(int k, int atOnce, std::ostream& progress);
  // The totals over the trees of the range, and the first failure among them.
  Status collectOutcomes();
  Status writeIndexMetadata() const;
  // The feature map file of the index when renumbering pays; of a range, always.
  Status writeFeatureMap();

  std::string dataFile_;
  int treeSize_;
  int treeWidth_;
  std::string indexDir_;
  DistFunc distFunc_ = boundaryDistFunc;
  int randomSampleSize_;
  uint32_t seed_ = kBuildSeed;
  BlockLayout layout_ = BlockLayout::kPacked;
  int threads_ = 1;
  LineLimit lineLimit_;
  uint64_t memoryBudget_ = 0;  // 0: none set
  bool warnedAboutBudget_ = false;
  TreeRange range_;
  bool rangeOnly_ = false;
  // Instances of the data file, -1 while unknown (a data file read in order), and its bytes.
  long long dataInstances_ = -1;
  uint64_t dataBytes_ = 0;

  std::ofstream random_;
  std::string randomPath_;
  std::vector<TreeOutcome> outcomes_;  // per tree of the range
  int reported_ = 0;                   // trees of the range reported so far
  ProgressLog* progressLog_ = nullptr;
  long long instancesReported_ = 0;

  // The distinct feature indices of the trees finished so far.
  FeatureIndexUnion features_;

  int treeCount_ = 0;
  int blockTotal_ = 0;
  long long instanceTotal_ = 0;
  int dimension_ = 0;
};

}  // namespace forest
