#include "index/bsp_forest_builder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <utility>

#include "common/file_util.h"
#include "common/first_exception.h"
#include "common/random.h"
#include "index/bsp_tree_builder.h"
#include "index/feature_map_file.h"
#include "index/index_metadata.h"
#include "index/instance_count.h"
#include "index/ordered_appender.h"
#include "index/packed_tree_file.h"
#include "index/piece_reader.h"
#include "index/tree_range.h"

namespace forest {

namespace {

// A stream buffer that appends what is written to a string.
class StringAppender : public std::streambuf {
 public:
  explicit StringAppender(std::string* out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      out_->push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    out_->append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::string* out_;
};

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
  const int first = range_.first;
  const int count = range_.last - first + 1;
  outcomes_.assign(static_cast<std::size_t>(std::max(0, count)), TreeOutcome());
  FirstException failure;
  std::atomic<bool> failed{false};
  // The random file takes the stretches in tree order, whichever thread reads one first.
  OrderedAppender randomRecords(random_, "random file " + randomPath_, randomTrees());

  // Iterations start in tree order, one per free thread, so at most one stretch per thread is in
  // memory. A thread waiting for the tasks of its own tree (the pieces, the subtrees) takes up
  // tasks of the others, and the threads left without a tree take up tasks from the start.
#pragma omp parallel for num_threads(threads_) schedule(dynamic, 1)
  for (int i = 0; i < count; ++i) {
    if (failed.load()) continue;
    const int k = first + i;
    TreeOutcome& outcome = outcomes_[i];
    failure.run([&] {
      Stretch stretch;
      outcome.status = readStretch(k, pieceStarts, &stretch, &outcome.dimension);
      if (outcome.status.isOk() && inRandomSample(k))
        outcome.status = randomRecords.append(i, std::move(stretch.records));
      if (outcome.status.isOk()) outcome.status = buildTree(k, stretch.instances.items(), &outcome);
    });
    if (failure.failed() || !outcome.status.isOk()) failed = true;
#pragma omp critical(forest_builder_report)
    failure.run([&] { finishTree(k, progress); });
  }
  failure.rethrow();
  // A failed write belongs to the tree whose records it held, whichever thread wrote them.
  const int failedRun = randomRecords.failedRun();
  if (failedRun >= 0) outcomes_[failedRun].status = randomRecords.failure();
  return collectOutcomes();
}

Status BSPForestBuilder::buildInOrder(std::ostream& progress) {
  DataLoader loader(dataFile_);
  if (!loader.isOpen()) return Status::error("cannot open data file " + dataFile_);
  range_ = {0, -1};
  FirstException failure;
  while (!loader.atEnd()) {
    // A batch of one stretch per thread, read in order; the random file takes them as they come.
    std::vector<Stretch> batch(static_cast<std::size_t>(threads_));
    int filled = 0;
    Status read = Status::ok();
    while (filled < threads_ && !loader.atEnd() && read.isOk()) {
      Stretch& stretch = batch[filled];
      read = loader.readData(treeSize_, &stretch.instances.items());
      if (stretch.instances.items().empty()) break;
      if (read.isOk() && inRandomSample(range_.last + 1 + filled))
        read = appendToRandomFile(stretch.instances.items());
      if (read.isOk()) ++filled;
    }
    const int first = range_.last + 1;
    range_.last += filled;
    outcomes_.resize(static_cast<std::size_t>(range_.last + 1));
#pragma omp parallel for num_threads(threads_) schedule(dynamic, 1)
    for (int i = 0; i < filled; ++i) {
      failure.run([&] {
        outcomes_[first + i].status =
            buildTree(first + i, batch[i].instances.items(), &outcomes_[first + i]);
      });
#pragma omp critical(forest_builder_report)
      failure.run([&] { finishTree(first + i, progress); });
    }
    failure.rethrow();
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
      readPieces(dataFile_, pieceStarts, first, count, dataInstances_, 0, writeRecords);
  *dimension = 0;
  return collectPieces(pieces, &stretch->instances.items(), dimension);
}

int BSPForestBuilder::randomTrees() const {
  int trees = 0;
  for (int k = range_.first; k <= range_.last && inRandomSample(k); ++k) ++trees;
  return trees;
}

Status BSPForestBuilder::appendToRandomFile(const std::vector<Instance*>& instances) {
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

void BSPForestBuilder::finishTree(int k, std::ostream& progress) {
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
      log << " built. " << instancesReported_ << " instances so far." << std::endl;
    }
  }
}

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
  if (!rangeOnly_ && !featureMapPays(indices.size(), static_cast<uint64_t>(dimension_)))
    return Status::ok();
  return writeFeatureMapFile(indexDir_, indices);
}

Status BSPForestBuilder::writeIndexMetadata() const {
  IndexMetadata metadata;
  metadata.instanceCount = static_cast<int>(instanceTotal_);
  metadata.featureCount = dimension_;
  metadata.treeCount = treeCount_;
  return forest::writeIndexMetadata(indexDir_, metadata, blockTotal_);
}

}  // namespace forest
