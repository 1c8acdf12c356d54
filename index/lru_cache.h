#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace forest {

// A bounded least-recently-used cache that owns its values and lets entries be locked (pinned): a
// locked entry leaves the recency list and is never evicted until it is unlocked. The trainer keeps
// every instance read from the index in one
//   LRUCache<int, Instance*>
// keyed by instance identifier. Callers borrow the values as plain pointers.
//
// Storage: every entry is a slot of an array that grows a page at a time up to the capacity and
// never moves, so a value's address stays fixed while its entry is held. Evicting an entry hands
// its slot, value and all, to the entry that replaces it: the value is not destroyed but
// overwritten, so a value that holds storage of its own (an instance's features) lends it to the
// next one, and a reader that fills a full cache through insert allocates and frees nothing. The
// recency list links slots by index, and the keys are found through an open-addressing table of
// (key, slot) pairs: 24 to 32 bytes of bookkeeping per entry beside the value.
//
// Invariants: the recency list (head_ along `older` to tail_) holds exactly the unlocked entries;
// locked entries are reachable through the key table only; lockedCount_ counts the locked entries.
template <typename Key, typename Value>
class LRUCache {
  static_assert(std::is_pointer<Value>::value, "the cache hands out its values as pointers");
  static_assert(std::is_integral<Key>::value, "the key table hashes integral keys");

 public:
  using Item = std::remove_pointer_t<Value>;

  // An empty cache that starts evicting when it holds `capacity` entries. REQUIRES capacity >= 1.
  explicit LRUCache(int capacity) : capacity_(capacity) {
    buckets_.assign(kFirstBuckets, Bucket{});
  }
  // Destroys every value still held, locked ones included.
  ~LRUCache() = default;
  LRUCache(const LRUCache&) = delete;
  LRUCache& operator=(const LRUCache&) = delete;

  // The value of key, or null when absent. An unlocked entry becomes the most recently used one.
  Value get(const Key& key) {
    const int s = find(key);
    if (s == kNone) return nullptr;
    Slot& slot = slotAt(s);
    if (!slot.locked) moveToHead(s);
    return &slot.item;
  }

  // Makes key an entry, the most recently used one, and returns its value for the caller to fill.
  // When the cache is full the least recently used unlocked entry is evicted and its value is the
  // one returned: it still holds the evicted entry's contents, storage to overwrite. REQUIRES key
  // absent.
  Value insert(const Key& key) {
    int s;
    if (size_ >= capacity_ && tail_ != kNone) {
      s = tail_;
      unlink(s);
      eraseKey(slotAt(s).key);
    } else {
      s = newSlot();
      ++size_;
    }
    Slot& slot = slotAt(s);
    slot.key = key;
    slot.locked = false;
    linkAtHead(s);
    addKey(key, s);
    return &slot.item;
  }

  // Stores the contents of item under key (moved into the entry's value) and returns the entry's
  // value. A new key is inserted as by insert; a present key keeps its place and lock, and its
  // value's previous contents go.
  Value put(const Key& key, std::unique_ptr<Item> item) {
    const int s = find(key);
    Value value = nullptr;
    if (s == kNone) {
      value = insert(key);
    } else {
      value = &slotAt(s).item;
      if (!slotAt(s).locked) moveToHead(s);
    }
    *value = std::move(*item);
    return value;
  }

  // Entries that are never pinned, so that a full cache always has a tail to evict.
  static constexpr int kUnpinnedReserve = 5;

  // Pins key. Returns 1 when it was unlocked, 2 when it was locked already. REQUIRES key present,
  // and at most capacity - kUnpinnedReserve entries locked after the call (callers bound their
  // pins by what they leave for one block read and the reserve).
  int lock(const Key& key) {
    const int s = find(key);
    assert(s != kNone);
    Slot& slot = slotAt(s);
    if (slot.locked) return 2;
    unlink(s);
    slot.locked = true;
    ++lockedCount_;
    assert(lockedCount_ <= capacity_ - kUnpinnedReserve);
    return 1;
  }

  // Unpins key, which becomes the most recently used entry. Returns 1 when it was locked, 2 when it
  // was not. REQUIRES key present.
  int unlock(const Key& key) {
    const int s = find(key);
    assert(s != kNone);
    Slot& slot = slotAt(s);
    if (!slot.locked) return 2;
    slot.locked = false;
    linkAtHead(s);
    --lockedCount_;
    return 1;
  }

  // Whether key is held and locked; changes nothing (no recency refresh).
  bool isLocked(const Key& key) const {
    const int s = find(key);
    return s != kNone && slotAt(s).locked;
  }
  // Whether key is held; changes nothing.
  bool contains(const Key& key) const { return find(key) != kNone; }

  int getCapacity() const { return capacity_; }
  int getSize() const { return size_; }
  int getLockedCount() const { return lockedCount_; }
  // The keys of the recency list from most to least recently used (for tests and diagnostics).
  template <typename Visit>
  void forEachUnlockedByRecency(Visit visit) const {
    for (int s = head_; s != kNone; s = slotAt(s).older) visit(slotAt(s).key);
  }

 private:
  static constexpr int kNone = -1;
  // Slots are made a page at a time, so that the array grows without moving a value.
  static constexpr int kPageBits = 6;
  static constexpr int kPageSlots = 1 << kPageBits;
  // The key table starts this small and doubles whenever it would be more than half full, so that
  // a probe meets a free bucket within a few steps.
  static constexpr int kFirstBuckets = 16;

  struct Slot {
    Item item{};
    Key key{};
    int newer = kNone;  // slot index towards head
    int older = kNone;  // slot index towards tail
    bool locked = false;
  };
  struct Bucket {
    Key key{};
    int slot = kNone;  // kNone: the bucket is free
  };

  Slot& slotAt(int s) { return pages_[s >> kPageBits][s & (kPageSlots - 1)]; }
  const Slot& slotAt(int s) const { return pages_[s >> kPageBits][s & (kPageSlots - 1)]; }

  int newSlot() {
    const int s = slotCount_++;
    if ((s & (kPageSlots - 1)) == 0) pages_.push_back(std::make_unique<Slot[]>(kPageSlots));
    return s;
  }

  // Fibonacci hashing: the multiplication spreads consecutive identifiers over the whole table.
  std::size_t bucketOf(const Key& key) const {
    const uint64_t spread = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(spread >> 32) & (buckets_.size() - 1);
  }

  int find(const Key& key) const {
    const std::size_t mask = buckets_.size() - 1;
    for (std::size_t b = bucketOf(key);; b = (b + 1) & mask) {
      const Bucket& bucket = buckets_[b];
      if (bucket.slot == kNone) return kNone;
      if (bucket.key == key) return bucket.slot;
    }
  }

  // REQUIRES size counting the entry of key already.
  void addKey(const Key& key, int s) {
    if (2 * static_cast<std::size_t>(size_) > buckets_.size()) growTable();
    placeKey(key, s);
  }

  void placeKey(const Key& key, int s) {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t b = bucketOf(key);
    while (buckets_[b].slot != kNone) b = (b + 1) & mask;
    buckets_[b] = Bucket{key, s};
  }

  void growTable() {
    std::vector<Bucket> old(2 * buckets_.size());
    old.swap(buckets_);
    for (const Bucket& bucket : old) {
      if (bucket.slot != kNone) placeKey(bucket.key, bucket.slot);
    }
  }

  // Removes key (REQUIRES present) from the table by backward shifting: the entries after it in
  // its run move up wherever that keeps them reachable from their home bucket, so no tombstones
  // lengthen later probes.
  void eraseKey(const Key& key) {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t hole = bucketOf(key);
    while (buckets_[hole].key != key) hole = (hole + 1) & mask;
    for (std::size_t b = (hole + 1) & mask; buckets_[b].slot != kNone; b = (b + 1) & mask) {
      const std::size_t home = bucketOf(buckets_[b].key);
      // The entry at b may fill the hole unless its home lies cyclically in (hole, b].
      const bool homeAfterHole =
          hole <= b ? (hole < home && home <= b) : (hole < home || home <= b);
      if (homeAfterHole) continue;
      buckets_[hole] = buckets_[b];
      hole = b;
    }
    buckets_[hole] = Bucket{};
  }

  void unlink(int s) {
    Slot& slot = slotAt(s);
    if (slot.newer != kNone)
      slotAt(slot.newer).older = slot.older;
    else
      head_ = slot.older;
    if (slot.older != kNone)
      slotAt(slot.older).newer = slot.newer;
    else
      tail_ = slot.newer;
    slot.newer = slot.older = kNone;
  }

  void linkAtHead(int s) {
    Slot& slot = slotAt(s);
    slot.older = head_;
    slot.newer = kNone;
    if (head_ != kNone) slotAt(head_).newer = s;
    head_ = s;
    if (tail_ == kNone) tail_ = s;
  }

  void moveToHead(int s) {
    if (s == head_) return;
    unlink(s);
    linkAtHead(s);
  }

  int capacity_;
  int size_ = 0;
  int lockedCount_ = 0;
  std::vector<std::unique_ptr<Slot[]>> pages_;
  int slotCount_ = 0;
  std::vector<Bucket> buckets_;
  int head_ = kNone;
  int tail_ = kNone;
};

}  // namespace forest
