#include "index/metric_forest_index_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "common/file_util.h"
#include "index/class_file.h"
#include "index/feature_map_file.h"
#include "index/index_metadata.h"

namespace forest {

MetricForestIndexReader::RecordFile::~RecordFile() {
  if (fd_ >= 0) close(fd_);
}

bool MetricForestIndexReader::RecordFile::readAt(int64_t offset, std::size_t length, char* out) {
  if (!opened_) {
    opened_ = true;
    // Without blocking, and only a regular file: the record was read from one.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
      close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) return false;
  for (std::size_t done = 0; done < length;) {
    const ssize_t got = pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

MetricForestIndexReader::MetricForestIndexReader(std::string indexDir,
                                                 LRUCache<int, Instance*>* cache,
                                                 RandomGenerator* random)
    : indexDir_(std::move(indexDir)), cache_(cache), random_(random) {}

Status MetricForestIndexReader::open(const std::string& indexDir, LRUCache<int, Instance*>* cache,
                                     RandomGenerator* random,
                                     std::unique_ptr<MetricForestIndexReader>* out) {
  std::unique_ptr<MetricForestIndexReader> reader(
      new MetricForestIndexReader(indexDir, cache, random));
  IndexMetadata metadata;
  Status status = readIndexMetadata(indexDir, &metadata);
  if (!status.isOk()) return status;
  if (metadata.treeCount == 0)
    return Status::error("the index " + indexDir + " is empty: it holds no trees");
  reader->instanceCount_ = metadata.instanceCount;
  reader->featureCount_ = metadata.featureCount;
  reader->originalFeatureCount_ = metadata.featureCount;
  std::vector<std::string> treeDirs;
  int64_t treeInstances = 0;
  for (int k = 0; k < metadata.treeCount; ++k) {
    treeDirs.push_back(treeDirectory(indexDir, k));
    TreeMetadata tree;
    status = readTreeMetadata(treeDirs.back(), &tree);
    if (!status.isOk()) return status;
    reader->treeMetadata_.push_back(tree);
    reader->maxTreeWidth_ = std::max(reader->maxTreeWidth_, tree.width);
    treeInstances += tree.instanceCount;
  }
  // The count sizes the trainer's bookkeeping of every instance: a corrupt one is stopped here.
  if (treeInstances != metadata.instanceCount) return reader->instanceCountMismatch(treeInstances);
  reader->openTrees(treeDirs);
  status = reader->mapFeatures(metadata, treeDirs);
  if (!status.isOk()) return status;
  if (reader->map_) reader->openTrees(treeDirs);
  *out = std::move(reader);
  return Status::ok();
}

void MetricForestIndexReader::openTrees(const std::vector<std::string>& treeDirs) {
  trees_.clear();
  treesInOrder_.clear();
  lastFetchTree_ = nullptr;
  for (std::size_t k = 0; k < treeDirs.size(); ++k) {
    trees_.push_back(std::make_unique<BSPTreeReader>(treeDirs[k], recordBounds(), cache_,
                                                     boundaryDistFunc, treeMetadata_[k]));
    treesInOrder_.push_back(trees_.back().get());
  }
}

namespace {

// Whether the files of the index's trees hold at least bytes bytes; stops counting there, so that
// a plausible count costs a few directory entries.
bool treeFilesHold(const std::vector<std::string>& treeDirs, uint64_t bytes) {
  uint64_t total = 0;
  for (const std::string& treeDir : treeDirs) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(treeDir, error)) {
      total += entry.is_regular_file(error) ? entry.file_size(error) : 0;
      if (total >= bytes) return true;
    }
  }
  return false;
}

}  // namespace

Status MetricForestIndexReader::mapFeatures(const IndexMetadata& metadata,
                                            const std::vector<std::string>& treeDirs) {
  std::vector<uint32_t> indices;
  uint32_t dimension = static_cast<uint32_t>(metadata.featureCount);
  if (hasFeatureMapFile(indexDir_)) {
    Status status = readFeatureMapFile(indexDir_, metadata.featureCount, true, &indices);
    if (!status.isOk()) return status;
  } else {
    // Every distinct feature is at least one 12-byte pair of a block file. Without a map,
    // forestGrow found more than a quarter of the feature count in use.
    if (treeFilesHold(treeDirs, 3 * static_cast<uint64_t>(metadata.featureCount)))
      return Status::ok();
    FeatureIndexUnion occurring;
    Status status = scan([&](Instance* x) {
      for (const IndexValuePair& p : *x->features) occurring.add(p.index);
    });
    if (!status.isOk()) return status;
    indices = occurring.indices();
    dimension = indices.empty() ? 0 : indices.back() + 1;
  }
  featureCount_ = static_cast<int>(indices.size());
  map_ = std::make_shared<const FeatureMap>(std::move(indices), dimension);
  return Status::ok();
}

Status MetricForestIndexReader::readRecords(const std::string& path, const char* what, int limit,
                                            std::optional<int> label, std::deque<Instance*>* out) {
  const std::size_t before = out->size();
  Status status = readRecordFile(path, what, recordBounds(label), limit, out);
  if (!status.isOk()) return status;
  // Records follow one another from the start of the file, each 12 bytes of identifier, label and
  // feature count, then 12 bytes per feature.
  const int file = static_cast<int>(recordFiles_.size());
  recordFiles_.push_back(std::make_unique<RecordFile>(path));
  // Only records of identifiers not read before get a home: the first record read is the one
  // read back, and the random file is read again for the fit sample, near the peak of the run.
  const std::size_t known = recordHomes_.size();
  auto isNew = [&](const Instance* x) { return findRecord(x->instanceId, known) == nullptr; };
  recordHomes_.reserve(known + std::count_if(out->begin() + before, out->end(), isNew));
  int64_t offset = 0;
  for (std::size_t i = before; i < out->size(); ++i) {
    Instance* x = (*out)[i];
    const int64_t bytes = 12 + 12 * static_cast<int64_t>(x->features->size());
    if (isNew(x)) recordHomes_.push_back(RecordHome{x->instanceId, file, offset, bytes});
    offset += bytes;
    bias_.appendTo(x);
  }
  std::sort(recordHomes_.begin(), recordHomes_.end(), [](const RecordHome& a, const RecordHome& b) {
    return std::tie(a.instanceId, a.file, a.offset) < std::tie(b.instanceId, b.file, b.offset);
  });
  // An identifier twice in this file keeps its first record.
  recordHomes_.erase(std::unique(recordHomes_.begin(), recordHomes_.end(),
                                 [](const RecordHome& a, const RecordHome& b) {
                                   return a.instanceId == b.instanceId;
                                 }),
                     recordHomes_.end());
  return Status::ok();
}

const MetricForestIndexReader::RecordHome* MetricForestIndexReader::findRecord(
    int instanceId, std::size_t count) const {
  const auto end = recordHomes_.begin() + std::min(count, recordHomes_.size());
  auto found =
      std::lower_bound(recordHomes_.begin(), end, instanceId,
                       [](const RecordHome& home, int id) { return home.instanceId < id; });
  return found != end && found->instanceId == instanceId ? &*found : nullptr;
}

Status MetricForestIndexReader::fetchRecord(int instanceId, const RecordHome& home,
                                            Instance** out) {
  // The record's bytes alone are read, by one pread on the file opened at its first read-back, and
  // parsed from them into the spare instance: read-backs of bootstrap instances come by the tens
  // of thousands.
  RecordFile& file = *recordFiles_[home.file];
  const std::size_t length = static_cast<std::size_t>(home.bytes);
  recordBytes_.resize(length);
  std::string fault;
  std::size_t used = 0;
  if (!file.readAt(home.offset, length, &recordBytes_[0]) ||
      parseCheckedRecord(recordBytes_.data(), length, recordBounds(), &spare_, &used, &fault) !=
          RecordRead::kRecord ||
      used != length || spare_.instanceId != instanceId) {
    return Status::error("cannot read instance " + std::to_string(instanceId) + " back from " +
                         file.path() + ": the file changed while the index was in use");
  }
  bias_.appendTo(&spare_);
  // The entry's slot (an evicted instance's, when the cache is full) takes the parsed instance,
  // and the spare takes the slot's old storage for the next parse.
  *out = cache_->insert(instanceId);
  std::swap(**out, spare_);
  return Status::ok();
}

Status MetricForestIndexReader::fetch(int instanceId, Instance** out) {
  *out = cache_->get(instanceId);
  if (*out != nullptr) return Status::ok();
  // Read-backs come in the order of their homes, tree by tree: the tree that held the instance
  // before is asked first.
  if (lastFetchTree_ != nullptr && lastFetchTree_->knows(instanceId)) {
    Status status = lastFetchTree_->fetch(instanceId, out);
    if (!status.isOk() || *out != nullptr) return status;
  }
  for (BSPTreeReader* tree : treesInOrder_) {
    if (tree == lastFetchTree_ || !tree->knows(instanceId)) continue;
    Status status = tree->fetch(instanceId, out);
    if (!status.isOk()) return status;
    if (*out == nullptr) continue;
    lastFetchTree_ = tree;
    return Status::ok();
  }
  if (const RecordHome* record = findRecord(instanceId))
    return fetchRecord(instanceId, *record, out);
  return Status::error("instance " + std::to_string(instanceId) + " of the index " + indexDir_ +
                       " was never read, so it cannot be read back");
}

int64_t MetricForestIndexReader::homeOf(int instanceId) {
  // Tree homes first, tree by tree; records of the random and class files after them.
  constexpr int kShift = 40;
  const int64_t treeCount = static_cast<int64_t>(treesInOrder_.size());
  for (int64_t k = 0; k < treeCount; ++k) {
    if (treesInOrder_[k]->knows(instanceId))
      return (k << kShift) + treesInOrder_[k]->homeOf(instanceId);
  }
  const RecordHome* record = findRecord(instanceId);
  if (record == nullptr) return (treeCount + 1) << kShift;
  return ((treeCount + 1 + record->file) << kShift) + record->offset;
}

Status MetricForestIndexReader::instanceCountMismatch(int64_t held) const {
  return Status::error(joinPath(indexDir_, "metainfo.txt") + ": Number_of_Instances " +
                       std::to_string(instanceCount_) + " is not the " + std::to_string(held) +
                       " instances its trees hold");
}

Status MetricForestIndexReader::scan(const std::function<void(Instance*)>& visit) {
  // Every identifier read is below the instance count (the records are checked), so a bit per
  // identifier finds one read twice (a tree directory that is a link to another, say), and then
  // the count of those read once finds one missing.
  std::vector<uint64_t> seen((static_cast<std::size_t>(instanceCount_) + 63) / 64);
  int64_t read = 0;
  for (std::size_t k = 0; k < treesInOrder_.size(); ++k) {
    int repeated = -1;
    Status status = treesInOrder_[k]->scan([&](Instance* x) {
      uint64_t& word = seen[static_cast<std::size_t>(x->instanceId) / 64];
      const uint64_t bit = uint64_t{1} << (x->instanceId % 64);
      if ((word & bit) != 0) {
        if (repeated < 0) repeated = x->instanceId;
        return;
      }
      word |= bit;
      ++read;
      visit(x);
    });
    if (!status.isOk()) return status;
    if (repeated >= 0) {
      return Status::error("corrupt index " + indexDir_ + ": instance " + std::to_string(repeated) +
                           " is held twice, the second time by " +
                           treeDirectory(indexDir_, static_cast<int>(k)));
    }
  }
  if (read != instanceCount_) return instanceCountMismatch(read);
  return Status::ok();
}

Status MetricForestIndexReader::queryRandom(int n, std::deque<Instance*>* out) {
  if (n <= 0) return Status::ok();
  return readRecords(joinPath(indexDir_, "random"), "random file", n, std::nullopt, out);
}

Status MetricForestIndexReader::queryByLabel(int label, std::deque<Instance*>* out) {
  return readRecords(classFilePath(indexDir_, label), "class file", -1, label, out);
}

void MetricForestIndexReader::setBiasFeature(const BiasFeature& bias) {
  bias_ = bias;
  for (auto& tree : trees_) tree->setBiasFeature(bias);
}

void MetricForestIndexReader::shuffleTrees() {
  shuffleFront(trees_, trees_.size(), trees_.size(), *random_);
}

Status MetricForestIndexReader::queryByNN(Query* query, int n, double minPrecision) {
  const int treeCount = static_cast<int>(trees_.size());
  const int start = cursor_;
  shuffleTrees();
  int visited = 0;
  while (query->resultCount() < n) {
    Status searched = trees_[cursor_]->queryNN(query);
    if (!searched.isOk()) return searched;
    visited += query->visitCount;
    query->visitCount = 0;
    cursor_ = (cursor_ + 1) % treeCount;
    if (cursor_ == 0) shuffleTrees();
    if (visited > 100 && static_cast<double>(query->resultCount()) / visited < minPrecision) break;
    if (cursor_ == start) break;
  }
  query->visitCount = visited;
  return Status::ok();
}

void MetricForestIndexReader::cancelShrink() {
  for (auto& tree : trees_) tree->shrinkReset();
}

int64_t MetricForestIndexReader::blockBytesRead() {
  int64_t bytes = 0;
  for (const auto& tree : trees_) bytes += tree->bytesRead();
  return bytes;
}

}  // namespace forest
