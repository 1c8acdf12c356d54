#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bias_feature.h"
#include "common/feature_map.h"
#include "common/random.h"
#include "index/bsp_tree_reader.h"
#include "index/index_metadata.h"
#include "index/index_reader.h"
#include "index/lru_cache.h"

namespace forest {

// The index directory written by forestGrow: metainfo.txt (instances, features, trees), one tree
// directory tree<k> per tree with its metainfo.txt (width first) and block files, the random
// sample file, and optionally classDir/class<label> files for imbalanced training.
class MetricForestIndexReader : public IndexReader {
 public:
  // Opens the index at indexDir: reads the global metadata, the feature map when there is one and
  // the width of every tree; no block file is read yet. A missing or malformed metadata or feature
  // map file, an index without trees, or one whose instance count is not the sum of its trees'
  // (the Number_of_Instances of each tree's metainfo.txt) is an error naming the file, before
  // anything is sized by the count. The cache is borrowed and shared by all trees; the random
  // order of the tree searches is drawn from random (borrowed).
  //
  // With a feature map, every instance is read renumbered to its dense range, and featureSize()
  // is the number of distinct features. An index without one whose feature count is more than
  // four times the features its tree files could hold (forestGrow writes a map for such an index,
  // so the count is not to be trusted) is renumbered all the same, by a map of the indices that
  // occur, collected in one pass over the block files: so a corrupt huge feature count never
  // sizes the weights.
  static Status open(const std::string& indexDir, LRUCache<int, Instance*>* cache,
                     RandomGenerator* random, std::unique_ptr<MetricForestIndexReader>* out);
  MetricForestIndexReader(const MetricForestIndexReader&) = delete;
  MetricForestIndexReader& operator=(const MetricForestIndexReader&) = delete;

  Status queryByLabel(int label, std::deque<Instance*>* out) override;
  Status queryByNN(Query* query, int n, double minPrecision) override;
  Status queryRandom(int n, std::deque<Instance*>* out) override;
  int featureSize() override { return featureCount_; }
  // The renumbering of the features every instance is read with, or null when there is none.
  const std::shared_ptr<const FeatureMap>& featureMap() const { return map_; }
  int instanceSize() override { return instanceCount_; }
  int indexSize() override { return static_cast<int>(trees_.size()); }
  void cancelShrink() override;
  Status fetch(int instanceId, Instance** out) override;
  int64_t homeOf(int instanceId) override;
  // As IndexReader::scan; besides, a pass that meets an instance twice, or fewer instances than
  // the index holds, ends with an error naming the index (the repeated instance is not visited).
  Status scan(const std::function<void(Instance*)>& visit) override;
  int lock(int instanceId) override { return cache_->lock(instanceId); }
  int unlock(int instanceId) override { return cache_->unlock(instanceId); }
  int treeWidth() override { return maxTreeWidth_; }
  int64_t blockBytesRead() override;

  // Every instance read from now on (random file, class files, block files) ends with bias (see
  // common/bias_feature.h); set it before the first query.
  void setBiasFeature(const BiasFeature& bias);

  // The tree readers in their current (shuffled) order, and the index of the next one to search.
  const std::vector<std::unique_ptr<BSPTreeReader>>& treeReaders() const { return trees_; }
  int nextTree() const { return cursor_; }

 private:
  MetricForestIndexReader(std::string indexDir, LRUCache<int, Instance*>* cache,
                          RandomGenerator* random);
  // Where the record of an instance of a random or class file lies, so that fetch can read it
  // back.
  // A random or class file that records are read back from: opened at the first read-back and
  // kept open for the run.
  class RecordFile {
   public:
    explicit RecordFile(std::string path) : path_(std::move(path)) {}
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    const std::string& path() const { return path_; }
    // Reads length bytes at offset into out; false when the file cannot be opened or read there.
    bool readAt(int64_t offset, std::size_t length, char* out);

   private:
    std::string path_;
    int fd_ = -1;
    bool opened_ = false;
  };
  struct RecordHome {
    int instanceId;
    int file;  // index in recordFiles_
    int64_t offset;
    int64_t bytes;  // the record's length, so that reading it back reads nothing more
  };

  // Reads the records of a random or class file, all of them or the first limit, each checked
  // against the metadata (and label, when given) as it is read, and remembers where each lies.
  Status readRecords(const std::string& path, const char* what, int limit, std::optional<int> label,
                     std::deque<Instance*>* out);
  // Reads the record of instanceId back from its random or class file into the cache.
  Status fetchRecord(int instanceId, const RecordHome& home, Instance** out);
  // The home of the first record of instanceId read from a random or class file, or null; only
  // the first count homes are searched (they are sorted).
  const RecordHome* findRecord(int instanceId, std::size_t count = SIZE_MAX) const;
  // The error of an index whose metadata counts instanceCount instances where its trees hold held.
  Status instanceCountMismatch(int64_t held) const;
  // Reorders the trees at random.
  void shuffleTrees();
  // Reads the feature map file, or makes a map by a scan when the feature count is implausible,
  // and sets featureCount_ to the dense size. Needs the trees opened without a map.
  Status mapFeatures(const IndexMetadata& metadata, const std::vector<std::string>& treeDirs);
  // (Re)opens the tree readers of treeDirs with the current bounds.
  void openTrees(const std::vector<std::string>& treeDirs);
  // The bounds every record is checked against (and renumbered by), with label when given.
  RecordBounds recordBounds(std::optional<int> label = std::nullopt) const {
    return {instanceCount_, originalFeatureCount_, label, map_.get()};
  }

  std::string indexDir_;
  int featureCount_ = 0;          // dense, when the features are renumbered
  int originalFeatureCount_ = 0;  // the metadata's
  std::shared_ptr<const FeatureMap> map_;
  int instanceCount_ = 0;
  int maxTreeWidth_ = 0;
  // What each tree's metainfo.txt says, in the order of their directories.
  std::vector<TreeMetadata> treeMetadata_;
  std::vector<std::unique_ptr<BSPTreeReader>> trees_;
  // The same trees in the order of their directories (trees_ is reshuffled by the searches).
  std::vector<BSPTreeReader*> treesInOrder_;
  // The tree of the last instance fetch read back from a block file (null before the first).
  BSPTreeReader* lastFetchTree_ = nullptr;
  std::vector<std::unique_ptr<RecordFile>> recordFiles_;
  // The bytes of the record fetchRecord read last, and the instance it parses them into before it
  // enters the cache (then holding the storage of the entry it replaced, for the next parse).
  std::string recordBytes_;
  Instance spare_;
  // One per identifier, sorted by identifier and found by binary search: no node or bucket beside
  // each record, which matters since it lives for the whole run.
  std::vector<RecordHome> recordHomes_;
  LRUCache<int, Instance*>* cache_;
  RandomGenerator* random_;
  int cursor_ = 0;
  BiasFeature bias_;
};

}  // namespace forest
