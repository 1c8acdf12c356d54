#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "common/fatal.h"

namespace forest {

// A bounded least-recently-used cache that owns its values (held by unique_ptr, destroyed on
// eviction; callers borrow them as plain pointers) and
// lets entries be locked (pinned): a locked entry leaves the recency list and is never evicted
// until it is unlocked. The trainer keeps every instance read from the index in one
//   LRUCache<int, Instance*>
// keyed by instance identifier.
//
// Invariants: the recency list (head along `older` to tail) holds exactly the unlocked entries;
// locked entries are reachable through the map only; lockedCount counts the locked entries.
template <typename Key, typename Value>
class LRUCache {
  static_assert(std::is_pointer<Value>::value, "the cache hands out its values as pointers");

 public:
  using Item = std::remove_pointer_t<Value>;

  // An empty cache that starts evicting when it holds `capacity` entries. REQUIRES capacity >= 1.
  explicit LRUCache(int capacity) : capacity(capacity) {}
  // Destroys every value still held, locked ones included.
  ~LRUCache() = default;
  LRUCache(const LRUCache&) = delete;
  LRUCache& operator=(const LRUCache&) = delete;

  // The value of key, or null when absent. An unlocked entry becomes the most recently used one.
  Value get(const Key& key) {
    auto found = nodeMap.find(key);
    if (found == nodeMap.end()) return nullptr;
    CacheNode* node = &found->second;
    if (!node->locked) moveToHead(node);
    return node->item.get();
  }

  // Stores item under key and takes it over. A new key evicts (destroys) the least recently used
  // unlocked entry when the cache is full. A present key gets the new item and the previous one is
  // handed back to the caller; a locked entry stays locked. Returns null otherwise.
  std::unique_ptr<Item> put(const Key& key, std::unique_ptr<Item> item) {
    auto [found, inserted] = nodeMap.try_emplace(key);
    CacheNode* node = &found->second;
    if (!inserted) {
      std::unique_ptr<Item> previous = std::move(node->item);
      node->item = std::move(item);
      if (!node->locked) moveToHead(node);
      return previous;
    }
    // The new node is not linked yet, so the tail is an older entry.
    if (size >= capacity && tail != nullptr) evictTail();
    node->key = key;
    node->item = std::move(item);
    linkAtHead(node);
    size = static_cast<int>(nodeMap.size());
    return nullptr;
  }

  // Entries that are never pinned, so that a full cache always has a tail to evict.
  static constexpr int kUnpinnedReserve = 5;

  // Pins key. Returns 1 when it was unlocked, 2 when it was locked already. Ends the process when
  // the key is absent, or when the locked entries reach capacity - kUnpinnedReserve (too little
  // room remains; with a capacity of kUnpinnedReserve or less that is the first lock).
  int lock(const Key& key) {
    auto found = nodeMap.find(key);
    if (found == nodeMap.end()) fatal("Lock deleted variables");
    CacheNode* node = &found->second;
    if (node->locked) return 2;
    unlink(node);
    node->locked = true;
    ++lockedCount;
    if (lockedCount >= capacity - kUnpinnedReserve)
      fatal("\nCache size must be larger or equal to number of locked");
    return 1;
  }

  // Unpins key, which becomes the most recently used entry. Returns 1 when it was locked, 2 when it
  // was not. Ends the process when the key is absent.
  int unlock(const Key& key) {
    auto found = nodeMap.find(key);
    if (found == nodeMap.end()) fatal("unlock deleted variables");
    CacheNode* node = &found->second;
    if (!node->locked) return 2;
    node->locked = false;
    linkAtHead(node);
    --lockedCount;
    return 1;
  }

  // Whether key is held and locked; changes nothing (no recency refresh).
  bool isLocked(const Key& key) const {
    auto found = nodeMap.find(key);
    return found != nodeMap.end() && found->second.locked;
  }
  // Whether key is held; changes nothing.
  bool contains(const Key& key) const { return nodeMap.count(key) != 0; }

  int getCapacity() const { return capacity; }
  int getSize() const { return size; }
  int getLockedCount() const { return lockedCount; }
  // The keys of the recency list from most to least recently used (for tests and diagnostics).
  template <typename Visit>
  void forEachUnlockedByRecency(Visit visit) const {
    for (const CacheNode* node = head; node != nullptr; node = node->older) visit(node->key);
  }

 private:
  struct CacheNode {
    CacheNode* newer = nullptr;
    CacheNode* older = nullptr;
    Key key{};
    std::unique_ptr<Item> item;
    bool locked = false;
  };

  void unlink(CacheNode* node) {
    if (node->newer != nullptr)
      node->newer->older = node->older;
    else
      head = node->older;
    if (node->older != nullptr)
      node->older->newer = node->newer;
    else
      tail = node->newer;
    node->newer = node->older = nullptr;
  }

  void linkAtHead(CacheNode* node) {
    node->older = head;
    node->newer = nullptr;
    if (head != nullptr) head->newer = node;
    head = node;
    if (tail == nullptr) tail = node;
  }

  void moveToHead(CacheNode* node) {
    if (node == head) return;
    unlink(node);
    linkAtHead(node);
  }

  void evictTail() {
    CacheNode* victim = tail;
    unlink(victim);
    nodeMap.erase(victim->key);  // destroys the item with the node
  }

  int capacity;
  int size = 0;
  int lockedCount = 0;
  // Nodes live inside the map: unordered_map never moves its elements, so the list links stay
  // valid.
  std::unordered_map<Key, CacheNode> nodeMap;
  CacheNode* head = nullptr;
  CacheNode* tail = nullptr;
};

}  // namespace forest
