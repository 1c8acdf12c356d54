#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "common/instance.h"
#include "common/status.h"
#include "index/query.h"

namespace forest {

// The trainer's view of an index directory: its sizes, a bootstrap sample, the instances of one
// class, nearest-neighbour searches over all trees, and the undoing of search removals.
class IndexReader {
 public:
  virtual ~IndexReader() = default;

  // Appends every instance of the class file of label to out; the caller owns them. A missing,
  // truncated or corrupt class file is an error naming it.
  virtual Status queryByLabel(int label, std::deque<Instance*>* out) = 0;
  // Searches the trees in turn, continuing where the last call stopped, until query holds n
  // results, every tree was searched once, or (after more than 100 visits) the share of results
  // among the visited instances falls below minPrecision. Leaves the visit total in the query. A
  // block file that cannot be read, or no longer holds what it held, ends the search with an error
  // naming it; the query's results are then of no use.
  virtual Status queryByNN(Query* query, int n, double minPrecision) = 0;
  // Appends the first n instances of the random sample (fewer when it holds fewer); the caller
  // owns them. A missing, truncated or corrupt random file is an error naming it.
  virtual Status queryRandom(int n, std::deque<Instance*>* out) = 0;
  // Dimension of the feature space (the dense range of the instances read, when the reader
  // renumbers their features), instances in the index, trees in the index.
  virtual int featureSize() = 0;
  virtual int instanceSize() = 0;
  virtual int indexSize() = 0;
  // Makes every instance removed from the searches searchable again.
  virtual void cancelShrink() = 0;
  // The instance instanceId, through the shared cache: when the cache no longer holds it, its block
  // file (or the random or class file it was drawn from) is read back and the instance re-entered
  // into the cache. The pointer is the cache's, valid until the next put could evict it: pin it to
  // keep it. An error when the reader has not met instanceId yet (in a search, a scan, or a random
  // or class file) or the file no longer holds it.
  virtual Status fetch(int instanceId, Instance** out) = 0;
  // A number for where instanceId is read back from, for instances the reader has met: instances
  // with the same number come back with one read, and nearby numbers lie near each other on disk.
  virtual int64_t homeOf(int instanceId) = 0;
  // One sequential pass over every instance of the index, tree by tree, block files in order: visit
  // gets a fresh copy of each instance, deleted after the call. The cache is not touched. A block
  // file that cannot be read ends the pass with its error.
  virtual Status scan(const std::function<void(Instance*)>& visit) = 0;
  // Pin and unpin an instance in the shared cache (results as the cache's lock and unlock).
  virtual int lock(int instanceId) = 0;
  virtual int unlock(int instanceId) = 0;
  // The most children one node of any tree may have: the largest block a search reads at once.
  virtual int treeWidth() = 0;
  // Bytes read from block files so far, over all trees.
  virtual int64_t blockBytesRead() = 0;
};

}  // namespace forest
