#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/bias_feature.h"
#include "common/instance.h"
#include "common/status.h"
#include "index/block.h"
#include "index/distance.h"
#include "index/lru_cache.h"
#include "index/query.h"
#include "index/tree_blocks.h"

namespace forest {

// Read access to one tree of an index: walks its block files on demand through the shared
// instance cache and runs a best-first search for a Query. The search descends greedily to the
// most promising leaf, queues the other children of every node it passes with an angular lower
// bound, and then opens queued nodes in increasing order of bound while the bound is below the
// query's radius. Instances the query no longer wants can be removed from further searches until
// the shrink reset.
//
// A node is named by the path of its block file: treeDir + "/r" for the root; the child in slot j
// of the node whose file is P has the file P + "_" + j. In a packed tree the same names address
// the records of the tree's one file (see index/tree_blocks.h).
//
// A block file that cannot be read, or that changed since it was first read, ends the search with
// an error naming the file: skipping the subtree silently would train on a part of the data only.
// Likewise a cache whose locked entries leave no room for the block being read is an error.
class BSPTreeReader {
 public:
  // A reader of the tree in treeDir, stored as metadata says, whose block records lie within
  // bounds (the index's instance and feature counts; a record outside marks the block file
  // corrupt). No file is opened yet. The cache is borrowed.
  BSPTreeReader(std::string treeDir, const RecordBounds& bounds, LRUCache<int, Instance*>* cache,
                DistFunc distFunc = boundaryDistFunc,
                const TreeMetadata& metadata = TreeMetadata());
  BSPTreeReader(const BSPTreeReader&) = delete;
  BSPTreeReader& operator=(const BSPTreeReader&) = delete;

  // One complete search of this tree for query. A block file that cannot be read, or no longer
  // holds what it held, ends the search with an error naming it (the frontier is discarded).
  Status queryNN(Query* query);

  // The search in steps (used by queryNN and the tests): begin with an empty frontier, visit the
  // root, then expand the paths nextPath hands out.
  void beginSearch(Query* query);
  // Visits the node whose block file is path: scores its children, descends into the best one and
  // queues the others. *stopped tells whether the query asked to stop. An error as queryNN's, with
  // nothing queued by this visit.
  Status traverse_to_leaf(const std::string& path, bool* stopped);
  // Takes the next path worth opening out of the frontier into *path. False when the frontier is
  // empty or every path left is pruned by the query's radius.
  bool nextPath(std::string* path);
  // Discards the frontier.
  void endSearch();

  // Every instance read from a block file from now on ends with bias (see common/bias_feature.h);
  // set it before the first search.
  void setBiasFeature(const BiasFeature& bias) { bias_ = bias; }

  // Whether the block of instanceId has been read (by a search, fetch or scan), so that fetch can
  // find the instance again.
  bool knows(int instanceId) const;
  // The instance instanceId from the cache into *out; when the cache no longer holds it, its block
  // file is read back and the instance alone parsed and re-entered into the cache (the block's
  // bytes are kept for the next fetch). *out is null unless knows(instanceId). The pointer is the
  // cache's, valid until the next put could evict it: pin it to keep it. A block file that can no
  // longer be read, or no longer holds a sound entry, is an error naming it: training keeps the
  // model it has rather than end the process.
  Status fetch(int instanceId, Instance** out);
  // A number for the block that holds instanceId (REQUIRES knows(instanceId)): instances with the
  // same number are read back by one block read.
  int homeOf(int instanceId) const;
  // One sequential pass over every instance of the tree: reads every block, parents before
  // children (a packed file from start to end, in large reads), and calls visit on a fresh copy of
  // each instance, deleted after the call. The cache is not touched (neither its pinned entries nor
  // its recency order); every block read is remembered, so that knows() holds for every instance of
  // the tree afterwards. A block file that cannot be read, does not list the children of the entry
  // that leads to it, or differs from its earlier reading, ends the pass with an error naming it.
  Status scan(const std::function<void(Instance*)>& visit);

  // Excludes instance (and its share of every ancestor's alive count) from further searches.
  void remove(Instance* instance);
  // Undoes every removal: each alive count is the stored subtree size again.
  void shrinkReset();

  const std::string& rootPath() const { return rootPath_; }
  // Number of instances of the subtree of instanceId that are not removed (0 when never loaded).
  int aliveCount(int instanceId) const;
  // The frontier in the order it will be opened, with each path's bound (tests and diagnostics).
  std::vector<std::pair<std::string, double>> queuedPaths() const;
  // Bytes read from block files so far.
  int64_t bytesRead() const { return bytesRead_; }
  // Block records read so far (first reads and re-reads).
  int64_t blockReads() const { return blockReads_; }
  // Files opened so far: the packed file once, or one per block read.
  int64_t fileOpens() const { return blocks_.opens(); }

 private:
  // Bookkeeping of one instance of this tree, indexed by identifier. Its two flags are bits of its
  // page (StatePage), so that a state takes 12 bytes, not 16 with the padding of two bools.
  struct NodeState {
    int parentId = -1;
    int alive = 0;
    int home = -1;  // index in homeNames_ of the block that lists the instance
  };
  static constexpr int kStatePage = 64;
  // The states of kStatePage consecutive identifiers, with the flags of each as the bit of its
  // place in the page.
  struct StatePage {
    NodeState states[kStatePage];
    // A search stored the block that lists the instance: parentId and alive are set.
    uint64_t known = 0;
    // Removed from searches until the shrink reset (known instances only).
    uint64_t removed = 0;
  };
  // The bit of instanceId in the flags of its page.
  static uint64_t flagOf(int instanceId) { return uint64_t{1} << (instanceId % kStatePage); }
  // Where a block file lies in the tree: the home of the block that lists the entry whose children
  // it holds, and that entry's slot (parentHome -1 for the root). The path is rebuilt from these
  // when the file is read again, so that a block read costs 8 bytes of bookkeeping, not a path.
  struct BlockName {
    int parentHome = -1;
    int slot = 0;
    bool operator==(const BlockName& other) const {
      return parentHome == other.parentHome && slot == other.slot;
    }
  };
  // A block the search visited: its home, its parent and where its entries lie in storedIds_ and
  // storedSizes_. Stored blocks are never dropped, so their entries go to two flat arrays, 8 bytes
  // an entry, not to arrays of their own.
  struct StoredBlock {
    int home;
    int parentId;
    int first;
    int count;
  };
  // A frontier entry. Paths with an undefined bound (infinite or NaN) come after every finite one.
  struct Frontier {
    bool undefined;
    double bound;
    std::string path;
    bool operator<(const Frontier& other) const;
  };

  // Sets *block to the block of path with its instances in the cache (reading the file when
  // needed), in `visiting_` until the next load. An error leaves no instance of the file behind
  // outside the cache.
  Status loadBlock(const std::string& path, Block** block);
  // Reads path for the first time into `visiting_` and stores it.
  Status loadNewBlock(const std::string& path, const BlockName& name);
  // The home of block, named name: the one its entries have when it bears that name, or a new one.
  int homeOf(const BlockName& name, const Block& block);
  // The name of the block file at path, when it is the root's or a child of a stored block (the
  // paths the search reaches); false otherwise.
  bool nameOf(const std::string& path, BlockName* name) const;
  // The key of name in storedBlocks_.
  static uint64_t keyOf(const BlockName& name) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(name.parentHome + 1)) << 32) |
           static_cast<uint32_t>(name.slot);
  }
  // The stored block named name, or null.
  const StoredBlock* findStored(const BlockName& name) const;
  // The path of the block file of home.
  std::string pathOf(int home) const;
  // Stores block, named name and read for the first time, and enters the bookkeeping of its
  // entries.
  void storeBlock(const BlockName& name, const Block& block);
  // Reads the block of path into block (sequential: within a pass, see TreeBlocks::read); counts
  // the bytes.
  Status readBlock(const std::string& path, Block* block, bool sequential = false);
  // Counts one block file read of bytes bytes.
  void countRead(int64_t bytes) {
    ++blockReads_;
    bytesRead_ += bytes;
  }
  // An error unless block (just read from path, named name, for the first time) lists the
  // children of the entry that leads to path, so that parent links always point at nodes read
  // earlier.
  Status checkParent(const std::string& path, const BlockName& name, const Block& block) const;
  // The error of the block file at path that lists the children of parentId where those of
  // expected belong there.
  Status parentFault(const std::string& path, int parentId, int expected) const;
  // The error of the block file at path read again with other identifiers than those stored.
  Status changedInUse(const std::string& path) const;
  // Points the entries of fresh at the cached instances where the cache holds them (deleting the
  // fresh copies) and hands the others to the cache. When the cache's unlocked room cannot hold
  // them all, an error, and fresh's instances are deleted.
  Status adoptInstances(const std::string& path, Block* fresh);
  // The page of instanceId, made when missing. REQUIRES 0 <= instanceId < bounds.instanceCount.
  StatePage& page(int instanceId);
  // The page of instanceId, or null when it has not been made.
  StatePage* findPage(int instanceId);
  // The bookkeeping of instanceId, or null when its page has not been made.
  const NodeState* findState(int instanceId) const;
  NodeState* findState(int instanceId);

  LRUCache<int, Instance*>* cache_;
  // The stored blocks by the key of their names.
  std::unordered_map<uint64_t, StoredBlock> storedBlocks_;
  std::vector<int> storedIds_;
  std::vector<int> storedSizes_;
  // The block loadBlock handed out last.
  Block visiting_;
  // The name of every block file read (by a search or a scan), once each, in the order read;
  // NodeState::home indexes it. A parent is read before its children, so parentHome < home.
  std::vector<BlockName> homeNames_;
  // NodeState of identifier id in statePages_[id / kStatePage - firstStatePage_], at
  // id % kStatePage. A page is made when an identifier first reaches it, so the table covers the
  // identifiers seen to within a page at each end (the identifiers of one tree are one stretch of
  // the data file) and growing it never moves a state: no doubled capacity, no copy held beside
  // the old one.
  std::vector<std::unique_ptr<StatePage>> statePages_;
  int firstStatePage_ = 0;
  RecordBounds bounds_;
  TreeBlocks blocks_;
  // The bytes of the block readBlock read last, their storage reused.
  std::string readBytes_;
  const std::string& rootPath_;
  DistFunc distFunc_;
  BiasFeature bias_;
  std::set<Frontier> queue_;
  Query* query_ = nullptr;
  // Working storage of one descent, kept to avoid allocating per node.
  std::vector<double> scores_;
  std::vector<Frontier> pending_;
  // The bytes of the block file fetch read last, and its home (-1 when none).
  std::string fetchedBytes_;
  int fetchedHome_ = -1;
  // Where fetch parses an instance before it enters the cache; it then holds the storage of the
  // entry it replaced, reused by the next parse.
  Instance spare_;
  int64_t bytesRead_ = 0;
  int64_t blockReads_ = 0;
};

}  // namespace forest
