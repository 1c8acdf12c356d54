#include "train/pinned_batches.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace forest {

PinnedBatches::PinnedBatches(IndexReader* reader, LRUCache<int, Instance*>* cache, int room)
    : reader_(reader), cache_(cache), room_(room) {}

Status PinnedBatches::forEachBatch(const std::deque<InstanceRef>& refs,
                                   const std::function<void(std::deque<Instance*>&)>& use,
                                   Direction direction) {
  // In the order of where they are read back from: the instances of one block come one after
  // another, so that a block file is read once however many of its instances are wanted.
  std::vector<std::pair<int64_t, std::size_t>> homes;
  homes.reserve(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i)
    homes.emplace_back(reader_->homeOf(refs[i].instanceId), i);
  std::sort(homes.begin(), homes.end());
  std::deque<InstanceRef> byHome;
  for (const auto& home : homes) byHome.push_back(refs[home.second]);
  const std::deque<InstanceRef>* order = &byHome;
  // Successive passes take the batches in alternate directions: the batch a pass ends with is still
  // in the cache when the next pass begins with it, where the same direction would find it evicted.
  const std::size_t count = (order->size() + room_ - 1) / room_;
  const bool alternates = count > 1 && direction == Direction::kAlternate;
  const bool backwards = alternates && nextBackwards_;
  if (alternates) nextBackwards_ = !nextBackwards_;
  std::deque<Instance*> batch;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t begin = (backwards ? count - 1 - k : k) * static_cast<std::size_t>(room_);
    const std::size_t end = std::min(order->size(), begin + static_cast<std::size_t>(room_));
    Status status = pin(*order, begin, end, &batch);
    if (!status.isOk()) return status;
    use(batch);
    unpin();
  }
  return Status::ok();
}

Status PinnedBatches::pin(const std::deque<InstanceRef>& refs, std::size_t begin, std::size_t end,
                          std::deque<Instance*>* batch) {
  batch->clear();
  for (std::size_t i = begin; i < end; ++i) {
    Instance* x = nullptr;
    Status status = reader_->fetch(refs[i].instanceId, &x);
    if (!status.isOk()) {
      unpin();
      return status;
    }
    // A working set may name an instance twice; it is pinned once and unpinned once.
    if (cache_->lock(refs[i].instanceId) == 1) pinnedIds_.push_back(refs[i].instanceId);
    batch->push_back(x);
  }
  peakPinned_ = std::max(peakPinned_, static_cast<int>(pinnedIds_.size()));
  return Status::ok();
}

void PinnedBatches::unpin() {
  for (int id : pinnedIds_) cache_->unlock(id);
  pinnedIds_.clear();
}

}  // namespace forest
