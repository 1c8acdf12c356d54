#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/instance_view.h"
#include "common/sparse_vector.h"

namespace forest {

// Instances held in memory in one contiguous feature array: instance i's (index, value) pairs are
// one stretch of a single array, instance after instance in reading order, and a small record per
// instance gives where its stretch starts, its length, its label and its squared norm. An
// instance's identifier is its position. A solver visiting the instances in random order then
// waits for two loads per instance (its record, its pairs), which it can ask for ahead, where
// instances of their own cost a chain of three (the instance, its feature vector, the pairs).
class InstanceArray {
 public:
  InstanceArray() = default;
  InstanceArray(const InstanceArray&) = delete;
  InstanceArray& operator=(const InstanceArray&) = delete;
  InstanceArray(InstanceArray&&) = default;
  InstanceArray& operator=(InstanceArray&&) = default;

  int size() const { return static_cast<int>(records_.size()); }
  bool empty() const { return records_.empty(); }
  int label(int i) const { return records_[i].label; }
  double squaredNorm(int i) const { return records_[i].squaredNorm; }
  FeatureSpan features(int i) const {
    const IndexValuePair* first = pairs_.get() + records_[i].start;
    return FeatureSpan(first, first + records_[i].count);
  }
  InstanceView view(int i) const {
    const Record& r = records_[i];
    const IndexValuePair* first = pairs_.get() + r.start;
    return InstanceView{i, r.label, FeatureSpan(first, first + r.count), r.squaredNorm};
  }
  // The pairs of all instances, instance after instance.
  std::size_t pairCount() const { return pairsUsed_; }
  FeatureSpan allPairs() const { return FeatureSpan(pairs_.get(), pairs_.get() + pairsUsed_); }
  // Replaces every index j by newIndex(j), in place. REQUIRES newIndex to keep the order of the
  // indices (a renumbering), so every instance stays ascending; values and norms do not change.
  template <typename NewIndex>
  void renumberIndices(const NewIndex& newIndex) {
    for (std::size_t k = 0; k < pairsUsed_; ++k) pairs_[k].index = newIndex(pairs_[k].index);
  }

  // Appends an instance (identifier size()) with a copy of features; its squared norm is summed
  // here, pair by pair in order, as simple_sparse_vector sums it.
  void append(int label, FeatureSpan features);
  // Appends every instance of other, in its order, with its pairs and squared norm as they are.
  void appendAll(const InstanceArray& other);
  // Appends (index, value) to every instance, in place. REQUIRES index above every index stored.
  void appendToEach(uint32_t index, double value);

  // A visit to instance i soon: asks the processor for its record. Some visits later,
  // requestFeatures(i) reads the record and asks for the first lines of its pairs, so that the
  // visit finds both in cache. Always inlined: GCC takes a call that only prefetches for one
  // without effect and drops it.
  [[gnu::always_inline]] void requestRecord(int i) const { __builtin_prefetch(&records_[i]); }
  [[gnu::always_inline]] void requestFeatures(int i) const {
    const char* first = reinterpret_cast<const char*>(pairs_.get() + records_[i].start);
    __builtin_prefetch(first);
    __builtin_prefetch(first + 64);
  }

 private:
  struct Record {
    std::size_t start;
    uint32_t count;
    int label;
    double squaredNorm;
  };
  struct FreePairs {
    void operator()(IndexValuePair* p) const { std::free(p); }
  };
  // Makes room for count more pairs. The pairs grow by realloc, which moves a large block by
  // remapping its pages rather than copying them: the array never needs room for a copy of itself
  // while it grows (std::bad_alloc when even that fails).
  void reserveMore(std::size_t count);

  std::unique_ptr<IndexValuePair[], FreePairs> pairs_;
  std::size_t pairsUsed_ = 0;
  std::size_t pairsRoom_ = 0;
  std::vector<Record> records_;
};

}  // namespace forest
