#include "index/bsp_forest_builder.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <system_error>
#include <utility>

#include "common/file_util.h"
#include "common/first_exception.h"
#include "common/instance_count.h"
#include "common/memory_budget.h"
#include "common/piece_reader.h"
#include "common/random.h"
#include "index/bsp_tree_builder.h"
#include "index/feature_map_file.h"
#include "index/index_metadata.h"
#include "index/ordered_appender.h"
#include "index/packed_tree_file.h"
#include "index/tree_range.h"

namespace forest {

namespace {

// A stream buffer that appends what is written to a string.
class StringAppender : public std::streambuf {
 public:
  // The string is borrowed and must outlive the stream. No put area is set up, so every write
  // reaches overflow or xsputn at once and nothing is left waiting for a flush.
  explicit StringAppender(std::string* out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    // An eof argument carries no character to store. The result must differ from eof even then,
    // because eof would tell the stream that the write failed.
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      out_->push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  // Appends whole runs at once; the inherited version would pass them through overflow one
  // character at a time.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    out_->append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::string* out_;
};

// Memory of the build outside its stretches: the program, its libraries and the threads' stacks,
// and per thread a piece reader's buffers (the data loader's block, the file's) and what the
// allocator keeps free in the thread's arena (see holdAllocatorToBudget).
constexpr uint64_t kProgramBytes = uint64_t(6) << 20;
constexpr uint64_t kBytesPerThread = uint64_t(1) << 20;
// The tree builder's storage per instance: its position tables, the children of the nodes and the
// member lists of the nodes waiting to be split.
constexpr uint64_t kBuilderBytesPerInstance = 96;

// The heap a block of n bytes takes: chunks of glibc's allocator carry 8 bytes of header, are
// aligned to 16 and take 32 at least.
uint64_t heapBlock(uint64_t n) { return std::max<uint64_t>(32, (n + 8 + 15) / 16 * 16); }

// What a stretch of instances takes while its tree is built: the instances as parsed, their random
// file records (when it has them), the tree builder's storage (with the pivot orders of a node
// being split, at most kOrderBudget slots) and the stretch's distinct feature indices (a bit per
// index below dimension, or 4 bytes a feature, whichever is less, and the list).
uint64_t stretchFootprint(const std::vector<Instance*>& instances,
                          const std::vector<std::string>& records, int dimension, int width) {
  uint64_t bytes = 0;
  uint64_t features = 0;
  for (const Instance* x : instances) {
    const std::size_t capacity = x->features->pairs().capacity();
    features += x->features->size();
    bytes += heapBlock(sizeof(Instance)) + heapBlock(sizeof(simple_sparse_vector)) +
             (capacity > 0 ? heapBlock(capacity * sizeof(IndexValuePair)) : 0);
  }
  for (const std::string& piece : records) bytes += heapBlock(piece.capacity());
  const uint64_t n = instances.size();
  bytes += n * kBuilderBytesPerInstance +
           sizeof(int) * std::min<uint64_t>(n * static_cast<uint64_t>(width), uint64_t(1) << 20);
  const uint64_t distinct = std::min<uint64_t>(features, static_cast<uint64_t>(dimension));
  bytes += std::min<uint64_t>(static_cast<uint64_t>(dimension) / 8, 4 * features) + 4 * distinct;
  return bytes;
}

// Gives the pages of freed memory back to the system. The allocator keeps what a stretch freed in
// the arenas of the threads that parsed it, and the next stretch is parsed on other threads'
// arenas, so without this the resident memory would grow past what the trees under way hold.
void returnFreedMemory() { malloc_trim(0); }

}  // namespace

BSPForestBuilder::BSPForestBuilder(std::string dataFile, int treeSize, int treeWidth,
                                   std::string indexDir, int randomSampleSize)
    : dataFile_(std::move(dataFile)),
      treeSize_(treeSize),
      treeWidth_(treeWidth),
      indexDir_(std::move(indexDir)),
      randomSampleSize_(randomSampleSize) {}

Status BSPForestBuilder::build(std::ostream& progress) {
  std::vector<DataPosition> pieceStarts;
  FirstException failure;
#pragma omp parallel num_threads(threads_)
#pragma omp single
  failure.run(
      [&] { dataInstances_ = findStretchStarts(dataFile_, treeSize_, pieceSize(), &pieceStarts); });
  failure.rethrow();
  if (dataInstances_ >= 0) {
    std::error_code error;
    dataBytes_ = std::filesystem::file_size(dataFile_, error);
  }
  if (dataInstances_ < 0 && rangeOnly_) {
    return Status::error("a range of trees needs a data file that can be read from any line; " +
                         dataFile_ + " is compressed or not a regular file");
  }
  const int trees = dataInstances_ < 0 ? 0 : treeCountOfData();
  if (rangeOnly_ && range_.first >= trees) {
    return Status::error("tree range " + std::to_string(range_.first) + ":" +
                         std::to_string(range_.last) + " starts after the last tree of " +
                         dataFile_ + " (it has " + std::to_string(trees) + " trees of " +
                         std::to_string(treeSize_) + ")");
  }
  if (rangeOnly_) range_.last = std::min(range_.last, trees - 1);

  randomPath_ = joinPath(indexDir_, "random");
  random_.open(randomPath_, std::ios::binary | std::ios::trunc);
  if (!random_) {
    return Status::error("cannot create random file " + randomPath_ + ": " +
                         systemErrorText(errno));
  }
  Status built =
      dataInstances_ >= 0 ? buildFromStretchStarts(pieceStarts, progress) : buildInOrder(progress);
  if (!built.isOk()) return built;
  random_.close();
  if (!random_) {
    return Status::error("cannot write random file " + randomPath_ + ": " + systemErrorText(errno));
  }
  Status status = writeFeatureMap();
  if (!status.isOk()) return status;
  if (!rangeOnly_) return writeIndexMetadata();
  TreeRangeDescription description;
  description.firstTree = range_.first;
  description.lastTree = range_.last;
  description.instances = static_cast<int>(instanceTotal_);
  description.features = dimension_;
  description.blocks = blockTotal_;
  description.treeSize = treeSize_;
  description.treeWidth = treeWidth_;
  description.dataInstances = static_cast<int>(dataInstances_);
  return writeTreeRangeDescription(indexDir_, description);
}

Status BSPForestBuilder::buildFromStretchStarts(const std::vector<DataPosition>& pieceStarts,
                                                std::ostream& progress) {
  if (!rangeOnly_) range_ = {0, treeCountOfData() - 1};
  const int count = range_.last - range_.first + 1;
  outcomes_.assign(static_cast<std::size_t>(std::max(0, count)), TreeOutcome());
  Schedule schedule(pieceStarts, stretchMemory(), threads_);
  // The random file takes the stretches in tree order, whichever thread reads one first.
  OrderedAppender randomRecords(random_, "random file " + randomPath_, randomTrees());
  schedule.randomRecords = &randomRecords;

  // Each tree is a task, started in tree order by whichever task made room for it: the first one
  // here, the others as stretches are measured and trees end. Every thread takes up the tasks of
  // the trees under way (their pieces, their subtrees) while it has no tree of its own.
#pragma omp parallel num_threads(threads_)
#pragma omp single
  schedule.failure.run([&] { startTrees(schedule, progress); });
  schedule.failure.rethrow();
  // A failed write belongs to the tree whose records it held, whichever thread wrote them.
  const int failedRun = randomRecords.failedRun();
  if (failedRun >= 0) outcomes_[failedRun].status = randomRecords.failure();
  return collectOutcomes();
}

void BSPForestBuilder::startTrees(Schedule& schedule, std::ostream& progress) {
  while (true) {
    int i = 0;
    uint64_t expected = 0;
    {
      std::lock_guard<std::mutex> lock(schedule.mutex);
      if (schedule.failed.load() || schedule.failure.failed() ||
          schedule.next == static_cast<int>(outcomes_.size()))
        return;
      i = schedule.next;
      expected = schedule.budget.expected(stretchBytes(range_.first + i, schedule.pieceStarts));
      if (!schedule.budget.start(expected)) return;
      ++schedule.next;
    }
#pragma omp task default(shared) firstprivate(i, expected)
    growTree(schedule, i, expected, progress);
  }
}

void BSPForestBuilder::growTree(Schedule& schedule, int i, uint64_t expected,
                                std::ostream& progress) {
  // A task: every step that may throw runs in schedule.failure, which skips the steps after the
  // first exception of any tree, so that the build stops soon and nothing leaves the task.
  FirstException& failure = schedule.failure;
  const int k = range_.first + i;
  TreeOutcome& outcome = outcomes_[i];
  uint64_t held = expected;
  {
    Stretch stretch;
    failure.run([&] {
      outcome.status = readStretch(k, schedule.pieceStarts, &stretch, &outcome.dimension);
      const uint64_t measured = stretchFootprint(stretch.instances.items(), stretch.records,
                                                 outcome.dimension, treeWidth_);
      bool exceeded = false;
      {
        std::lock_guard<std::mutex> lock(schedule.mutex);
        held = measured;
        schedule.budget.measured(expected, stretchBytes(k, schedule.pieceStarts), held);
        exceeded = schedule.budget.exceeded();
      }
      if (exceeded) {
#pragma omp critical(forest_builder_report)
        failure.run([&] { warnOnceAboutBudget(); });
      }
    });
    failure.run([&] { startTrees(schedule, progress); });
    failure.run([&] {
      if (outcome.status.isOk() && inRandomSample(k))
        outcome.status = schedule.randomRecords->append(i, std::move(stretch.records));
      if (outcome.status.isOk()) outcome.status = buildTree(k, stretch.instances.items(), &outcome);
    });
    if (failure.failed() || !outcome.status.isOk()) schedule.failed = true;
  }
  int atOnce = 0;
  bool giveBack = false;
  {
    std::lock_guard<std::mutex> lock(schedule.mutex);
    giveBack = schedule.budget.end(held);
    atOnce = schedule.budget.mostAtOnce();
  }
  if (giveBack) returnFreedMemory();
#pragma omp critical(forest_builder_report)
  failure.run([&] { finishTree(k, atOnce, progress); });
  failure.run([&] { startTrees(schedule, progress); });
}

uint64_t BSPForestBuilder::stretchBytes(int k, const std::vector<DataPosition>& pieceStarts) const {
  const std::size_t piecesPerStretch = (treeSize_ + pieceSize() - 1) / pieceSize();
  const std::size_t first = k * piecesPerStretch;
  const std::size_t next = first + piecesPerStretch;
  const long long end =
      next < pieceStarts.size() ? pieceStarts[next].byteOffset : static_cast<long long>(dataBytes_);
  return static_cast<uint64_t>(std::max(0LL, end - pieceStarts[first].byteOffset));
}

uint64_t BSPForestBuilder::stretchMemory() const {
  if (memoryBudget_ == 0) return StretchBudget::kUnmeasured;
  const uint64_t program = kProgramBytes + kBytesPerThread * static_cast<uint64_t>(threads_);
  return memoryBudget_ > program ? memoryBudget_ - program : 0;
}

void BSPForestBuilder::warnOnceAboutBudget() {
  if (warnedAboutBudget_ || memoryBudget_ == 0) return;
  warnedAboutBudget_ = true;
  if (progressLog_ == nullptr) return;
  progressLog_->stream() << "warning: a stretch of " << treeSize_
                         << " instances takes more memory than the budget of "
                         << formatByteCount(memoryBudget_)
                         << " leaves for it: the trees are built one at a time, beyond the budget"
                         << std::endl;
}

Status BSPForestBuilder::buildInOrder(std::ostream& progress) {
  DataLoader loader(dataFile_, lineLimit_);
  if (!loader.isOpen()) return Status::error("cannot open data file " + dataFile_);
  range_ = {0, -1};
  FirstException failure;
  StretchBudget budget(stretchMemory(), threads_);
  while (!loader.atEnd()) {
    // A batch of stretches read in order, as many as fit in the budget, at most one per thread;
    // the random file takes them as they come.
    std::vector<Stretch> batch(static_cast<std::size_t>(threads_));
    std::vector<uint64_t> held(batch.size(), 0);
    int filled = 0;
    Status read = Status::ok();
    while (filled < threads_ && !loader.atEnd() && read.isOk()) {
      const uint64_t expected = budget.expected(static_cast<uint64_t>(treeSize_));
      if (!budget.start(expected)) break;
      Stretch& stretch = batch[filled];
      read = loader.readData(treeSize_, &stretch.instances.items());
      const std::size_t instances = stretch.instances.items().size();
      held[filled] = stretchFootprint(stretch.instances.items(), stretch.records,
                                      loader.dimension(), treeWidth_);
      budget.measured(expected, instances, held[filled]);
      if (budget.exceeded()) warnOnceAboutBudget();
      if (instances == 0) {
        budget.end(held[filled]);
        break;
      }
      if (read.isOk() && inRandomSample(range_.last + 1 + filled))
        read = appendToRandomFile(stretch.instances.items());
      if (read.isOk()) {
        ++filled;
      } else {
        budget.end(held[filled]);
      }
    }
    const int first = range_.last + 1;
    range_.last += filled;
    outcomes_.resize(static_cast<std::size_t>(range_.last) + 1);
    const int atOnce = budget.mostAtOnce();
#pragma omp parallel for num_threads(threads_) schedule(dynamic, 1)
    for (int i = 0; i < filled; ++i) {
      failure.run([&] {
        outcomes_[first + i].status =
            buildTree(first + i, batch[i].instances.items(), &outcomes_[first + i]);
      });
#pragma omp critical(forest_builder_report)
      failure.run([&] { finishTree(first + i, atOnce, progress); });
    }
    failure.rethrow();
    batch.clear();
    bool giveBack = false;
    for (int i = 0; i < filled; ++i) giveBack = budget.end(held[i]) || giveBack;
    if (giveBack) returnFreedMemory();
    Status status = collectOutcomes();
    if (!status.isOk()) return status;
    if (!read.isOk()) return read;
    if (filled == 0) break;
  }
  dimension_ = loader.dimension();
  instanceTotal_ = loader.instancesRead();
  return Status::ok();
}

Status BSPForestBuilder::readStretch(int k, const std::vector<DataPosition>& pieceStarts,
                                     Stretch* stretch, int* dimension) const {
  const std::size_t piecesPerStretch = (treeSize_ + pieceSize() - 1) / pieceSize();
  const std::size_t first = k * piecesPerStretch;
  const std::size_t count = std::min(piecesPerStretch, pieceStarts.size() - first);
  PieceReadHook writeRecords = nullptr;
  if (inRandomSample(k)) {
    stretch->records.resize(count);
    writeRecords = [stretch](std::size_t j, const std::vector<Instance*>& instances) {
      std::string& records = stretch->records[j];
      // Room for the records as written (three fields, twelve bytes a feature), so that the
      // string is not grown and copied again and again while every thread writes its piece.
      std::size_t features = 0;
      for (const Instance* x : instances) features += x->features->size();
      records.reserve(12 * (instances.size() + features));
      StringAppender sink(&records);
      std::ostream out(&sink);
      for (Instance* x : instances) out << *x;
    };
  }
  std::vector<DataPiece> pieces =
      readPieces(dataFile_, lineLimit_, pieceStarts, first, count, dataInstances_, 0, writeRecords);
  *dimension = 0;
  return collectPieces(pieces, &stretch->instances.items(), dimension);
}

// Counts the sampled trees from the start of the range up to the first one outside the sample, so
// range_ must be final before the call.
int BSPForestBuilder::randomTrees() const {
  int trees = 0;
  for (int k = range_.first; k <= range_.last && inRandomSample(k); ++k) ++trees;
  return trees;
}

Status BSPForestBuilder::appendToRandomFile(const std::vector<Instance*>& instances) {
  // A failed stream stays failed, so one check after the loop covers every record.
  for (Instance* x : instances) random_ << *x;
  if (!random_) {
    return Status::error("cannot write random file " + randomPath_ + ": " + systemErrorText(errno));
  }
  return Status::ok();
}

Status BSPForestBuilder::buildTree(int k, const std::vector<Instance*>& instances,
                                   TreeOutcome* outcome) const {
  uint32_t dimension = 0;
  for (const Instance* x : instances) {
    if (!x->features->empty())
      dimension = std::max(dimension, x->features->pairs().back().index + 1);
  }
  distinctFeatureIndices(instances, dimension, &outcome->features);

  RandomGenerator random(streamSeed(seed_, static_cast<uint32_t>(k)));
  BSPTreeBuilder tree(treeWidth_, distFunc_, random);
  for (Instance* x : instances) tree.addInstance(x);
  const std::string treeDir = treeDirectory(indexDir_, k);
  std::error_code error;
  std::filesystem::create_directory(treeDir, error);
  if (error)
    return Status::error("cannot create tree directory " + treeDir + ": " + error.message());
  Status built = layout_ == BlockLayout::kPacked
                     ? tree.buildPacked(joinPath(treeDir, kPackedBlockFile))
                     : tree.build(joinPath(treeDir, "r"));
  if (!built.isOk()) return built;

  TreeMetadata metadata;
  metadata.width = treeWidth_;
  metadata.instanceCount = tree.size();
  metadata.blockCount = tree.blockCount();
  metadata.layout = layout_;
  Status described = writeTreeMetadata(treeDir, metadata);
  if (!described.isOk()) return described;
  outcome->instances = metadata.instanceCount;
  outcome->blocks = metadata.blockCount;
  return Status::ok();
}

void BSPForestBuilder::finishTree(int k, int atOnce, std::ostream& progress) {
  TreeOutcome& finished = outcomes_[k - range_.first];
  finished.done = true;
  // The union is the same in any order, so the index does not depend on which tree ends first.
  features_.add(finished.features);
  std::vector<uint32_t>().swap(finished.features);
  while (reported_ < static_cast<int>(outcomes_.size()) && outcomes_[reported_].done) {
    const TreeOutcome& outcome = outcomes_[reported_];
    const int tree = range_.first + reported_;
    ++reported_;
    if (!outcome.status.isOk()) continue;
    progress << "Tree " << tree << " built." << std::endl;
    instancesReported_ += outcome.instances;
    if (progressLog_ != nullptr && progressLog_->due()) {
      std::ostream& log = progressLog_->stream();
      log << "Tree "
          << tree + 1;  // counted from 1 here, for a person; the line on progress counts from 0
      if (dataInstances_ >= 0) log << " of " << treeCountOfData();
      log << " built. " << instancesReported_ << " instances so far.";
      if (memoryBudget_ != 0) {
        log << " Memory budget " << formatByteCount(memoryBudget_) << ", " << atOnce
            << (atOnce == 1 ? " tree" : " trees") << " at once.";
      }
      log << std::endl;
    }
  }
}

// Sums from zero on each call, since buildInOrder calls it after every batch with all outcomes so
// far. The error returned is that of the lowest failed tree, whichever failed first in time.
Status BSPForestBuilder::collectOutcomes() {
  treeCount_ = 0;
  blockTotal_ = 0;
  instanceTotal_ = 0;
  dimension_ = 0;
  for (const TreeOutcome& outcome : outcomes_) {
    if (!outcome.status.isOk()) return outcome.status;
    ++treeCount_;
    blockTotal_ += outcome.blocks;
    instanceTotal_ += outcome.instances;
    dimension_ = std::max(dimension_, outcome.dimension);
  }
  return Status::ok();
}

Status BSPForestBuilder::writeFeatureMap() {
  const std::vector<uint32_t>& indices = features_.indices();
  // A whole index goes without the map when it does not pay; a range always gets one.
  if (!rangeOnly_ && !featureMapPays(indices.size(), static_cast<uint64_t>(dimension_)))
    return Status::ok();
  return writeFeatureMapFile(indexDir_, indices);
}

Status BSPForestBuilder::writeIndexMetadata() const {
  IndexMetadata metadata;
  metadata.instanceCount = static_cast<int>(instanceTotal_);
  metadata.featureCount = dimension_;
  metadata.treeCount = treeCount_;
  // The qualification is needed because the member function of the same name hides the free one.
  return forest::writeIndexMetadata(indexDir_, metadata, blockTotal_);
}

}  // namespace forest
