#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace forest {

// The alpha table: int keys (instance identifiers, non-negative) to double values, in `capacity`
// buckets (key k lives in bucket k mod capacity). Capacity is not a limit on the entries. Storage
// is allocated only for buckets in use, so a table of ten million buckets costs nothing until used;
// insert, remove and lookup cost O(1) plus the length of one bucket, and clear() costs time
// proportional to the used buckets.
template <typename Key, typename Value>
class HashTable {
 public:
  // capacity buckets (at least 1), all empty.
  explicit HashTable(int capacity)
      : capacity_(capacity < 1 ? 1 : capacity),
        pages_((static_cast<std::size_t>(capacity_) + kPageSize - 1) / kPageSize) {}
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  int capacity() const { return capacity_; }
  int size() const { return size_; }
  int bucketOf(Key key) const {
    return static_cast<int>(static_cast<uint64_t>(key) % static_cast<uint64_t>(capacity_));
  }

  // Sets key's value; returns the previous value, or Value() when the key was new (appended to the
  // end of its bucket).
  Value insert(Key key, Value value) {
    const int bucket = bucketOf(key);
    int32_t& head = headOf(bucket);
    int32_t tail = kNone;
    for (int32_t n = firstNode(head); n != kNone; n = nodes_[n].next) {
      if (nodes_[n].key == key) {
        const Value previous = nodes_[n].value;
        nodes_[n].value = value;
        return previous;
      }
      tail = n;
    }
    if (head == kUnlisted) usedBuckets_.push_back(bucket);
    const int32_t n = newNode(key, value);
    if (tail == kNone) {
      head = n;
    } else {
      nodes_[tail].next = n;
    }
    ++size_;
    return Value();
  }

  // Takes key out of its bucket (the entries behind it keep their order); returns its value, or
  // Value() when the key was absent.
  Value remove(Key key) {
    int32_t* link = findHead(bucketOf(key));
    if (link == nullptr) return Value();
    for (int32_t n = firstNode(*link); n != kNone; n = nodes_[n].next) {
      if (nodes_[n].key == key) {
        const Value value = nodes_[n].value;
        *link = nodes_[n].next;
        nodes_[n].next = freeList_;
        freeList_ = n;
        --size_;
        return value;
      }
      link = &nodes_[n].next;
    }
    return Value();
  }

  // key's value, or nullptr when absent.
  const Value* find(Key key) const {
    const int32_t* head = findHead(bucketOf(key));
    if (head == nullptr) return nullptr;
    for (int32_t n = firstNode(*head); n != kNone; n = nodes_[n].next) {
      if (nodes_[n].key == key) return &nodes_[n].value;
    }
    return nullptr;
  }
  // key's value, or Value() when absent.
  Value get(Key key) const {
    const Value* v = find(key);
    return v ? *v : Value();
  }

  // Calls f(key, value) for every entry, bucket by bucket in the order buckets were first used.
  template <typename F>
  void forEach(F f) const {
    for (int bucket : usedBuckets_) {
      const int32_t* head = findHead(bucket);
      for (int32_t n = firstNode(*head); n != kNone; n = nodes_[n].next)
        f(nodes_[n].key, nodes_[n].value);
    }
  }

  // Empties every bucket used since the last clear; the storage is kept for reuse.
  void clear() {
    for (int bucket : usedBuckets_) *findHead(bucket) = kUnlisted;
    usedBuckets_.clear();
    nodes_.clear();
    freeList_ = kNone;
    size_ = 0;
  }

 private:
  // A bucket head is the index of its first node, or one of these markers. A bucket that has been
  // emptied stays in usedBuckets_ (marked kNone) so that clear() finds it and nothing is listed
  // twice.
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kUnlisted = -2;
  // Bucket heads are allocated in pages of this many buckets, on first use.
  static constexpr std::size_t kPageSize = 4096;

  struct Node {
    Key key;
    int32_t next;
    Value value;
  };

  static int32_t firstNode(int32_t head) { return head < 0 ? kNone : head; }

  // The head of a bucket, allocating its page on first use.
  int32_t& headOf(int bucket) {
    std::unique_ptr<int32_t[]>& page = pages_[static_cast<std::size_t>(bucket) / kPageSize];
    if (!page) {
      page.reset(new int32_t[kPageSize]);
      for (std::size_t k = 0; k < kPageSize; ++k) page[k] = kUnlisted;
    }
    return page[static_cast<std::size_t>(bucket) % kPageSize];
  }
  // The head of a bucket, or nullptr when its page was never allocated.
  int32_t* findHead(int bucket) const {
    const std::unique_ptr<int32_t[]>& page = pages_[static_cast<std::size_t>(bucket) / kPageSize];
    return page ? &page[static_cast<std::size_t>(bucket) % kPageSize] : nullptr;
  }

  int32_t newNode(Key key, Value value) {
    if (freeList_ != kNone) {
      const int32_t n = freeList_;
      freeList_ = nodes_[n].next;
      nodes_[n] = {key, kNone, value};
      return n;
    }
    nodes_.push_back({key, kNone, value});
    return static_cast<int32_t>(nodes_.size() - 1);
  }

  int capacity_;
  int size_ = 0;
  std::vector<std::unique_ptr<int32_t[]>> pages_;
  std::vector<int> usedBuckets_;
  std::vector<Node> nodes_;
  int32_t freeList_ = kNone;
};

}  // namespace forest
