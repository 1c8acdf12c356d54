#pragma once

#include <algorithm>
#include <vector>

#include "model/hash_table.h"

namespace forest {

// The alphas of a model by instance identifier. By default they live in a hash table of `capacity`
// buckets, which costs nothing until used and takes any identifier. A trainer that holds all its
// instances in memory, identified 0..count-1, switches to a dense array indexed by identifier: a
// lookup is then one load instead of a walk through a bucket, in the innermost loop of dual
// coordinate descent. Stored alphas are above 0; absent ones read as 0.
class AlphaTable {
 public:
  explicit AlphaTable(int capacity) : hashed_(capacity) {}
  AlphaTable(const AlphaTable&) = delete;
  AlphaTable& operator=(const AlphaTable&) = delete;

  // From now on identifiers are positions in a dense array of count alphas, all 0; the alphas
  // stored so far are dropped. REQUIRES every later identifier in [0, count).
  void useDenseIdentifiers(int count) {
    hashed_.clear();
    dense_.assign(static_cast<std::size_t>(count), 0.0);
    denseSize_ = 0;
    isDense_ = true;
  }

  // A lookup of id soon: asks the processor for its alpha (dense only; a bucket walk cannot be
  // asked for ahead). Always inlined: GCC takes a call that only prefetches for one without effect.
  [[gnu::always_inline]] void request(int id) const {
    if (isDense_) __builtin_prefetch(&dense_[id]);
  }
  double get(int id) const { return isDense_ ? dense_[id] : hashed_.get(id); }
  // Sets id's alpha (above 0); returns the previous value (0 when absent).
  double insert(int id, double alpha) {
    if (!isDense_) return hashed_.insert(id, alpha);
    const double previous = dense_[id];
    denseSize_ += previous == 0.0;
    dense_[id] = alpha;
    return previous;
  }
  // Drops id's alpha; returns it (0 when absent).
  double remove(int id) {
    if (!isDense_) return hashed_.remove(id);
    const double previous = dense_[id];
    denseSize_ -= previous != 0.0;
    dense_[id] = 0.0;
    return previous;
  }
  // Drops every alpha.
  void clear() {
    if (!isDense_) return hashed_.clear();
    std::fill(dense_.begin(), dense_.end(), 0.0);
    denseSize_ = 0;
  }
  // The alphas stored.
  int size() const { return isDense_ ? denseSize_ : hashed_.size(); }
  // The hash table's buckets (also when dense).
  int capacity() const { return hashed_.capacity(); }

 private:
  HashTable<int, double> hashed_;
  std::vector<double> dense_;
  int denseSize_ = 0;
  bool isDense_ = false;
};

}  // namespace forest
