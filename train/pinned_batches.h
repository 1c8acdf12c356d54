#pragma once

#include <deque>
#include <functional>

#include "common/instance.h"
#include "common/status.h"
#include "index/index_reader.h"
#include "index/lru_cache.h"
#include "train/instance_ref.h"

namespace forest {

// Brings the instances of a working set into memory a batch at a time, so that indexed training
// holds no instance outside the cache. A batch is pinned in the cache while it is used and unpinned
// right after: pins never exceed `room`, which the caller chooses so that one block read (by a
// search, or to read an evicted instance back) always fits beside them. An instance the cache has
// evicted is read back through the index reader, which knows where each one lies.
class PinnedBatches {
 public:
  // Borrows reader and cache. REQUIRES room >= 1.
  PinnedBatches(IndexReader* reader, LRUCache<int, Instance*>* cache, int room);
  // Unpins what a batch left pinned when its use ended by an exception (memory running out), so
  // that the cache outlives the batches with nothing pinned: the next class of -l all trains on it.
  ~PinnedBatches() { unpin(); }
  PinnedBatches(const PinnedBatches&) = delete;
  PinnedBatches& operator=(const PinnedBatches&) = delete;

  // How the batches of successive passes follow one another.
  enum class Direction {
    kAlternate,  // passes of more than one batch alternate their direction
    kForward,    // every pass takes the instances in the order of where they are read back from
  };

  // Calls use on consecutive batches that together hold every instance of refs once per entry,
  // each batch pinned during its call and unpinned after; use may reorder its batch. Instances
  // are taken in the order of where they are read back from (ties in the order of refs), so that
  // a pass reads each block file at most once, in the given direction. An error (nothing pinned
  // then) when an instance cannot be read back.
  Status forEachBatch(const std::deque<InstanceRef>& refs,
                      const std::function<void(std::deque<Instance*>&)>& use,
                      Direction direction = Direction::kAlternate);

  // The most instances one batch pins.
  int room() const { return room_; }
  // The most instances pinned at once so far.
  int peakPinned() const { return peakPinned_; }

 private:
  // Pins the instances of refs[begin, end) into *batch; on error, unpins what it pinned.
  Status pin(const std::deque<InstanceRef>& refs, std::size_t begin, std::size_t end,
             std::deque<Instance*>* batch);
  // Unpins what the current batch pinned.
  void unpin();

  IndexReader* reader_;
  LRUCache<int, Instance*>* cache_;
  int room_;
  int peakPinned_ = 0;
  std::deque<int> pinnedIds_;   // identifiers pinned by the current batch
  bool nextBackwards_ = false;  // the direction of the next pass of more than one batch
};

}  // namespace forest
