#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "common/instance.h"
#include "common/instance_array.h"
#include "common/sparse_vector.h"

namespace forest {

// Hashed feature spaces: data whose indices reach about two thousand million while only a few
// million distinct ones occur. Training keeps its arrays dense over the indices that occur instead
// of over every index below the largest: the feature map numbers the distinct indices 0, 1, ...
// in ascending order, and the model file is written with the original indices again.

// Whether renumbering pays for data of the given dimension (largest index + 1) in which distinct
// indices occur: the dense weights (8 bytes a feature) and the map (at most 8 bytes a feature)
// must take at most half the memory of the weights over the whole range, so
// 4 * distinct <= dimension (and some feature must occur). Data whose indices are dense, or nearly
// so, is never renumbered.
inline bool featureMapPays(uint64_t distinct, uint64_t dimension) {
  return distinct > 0 && 4 * distinct <= dimension;
}

// The distinct feature indices of instances, ascending, whose indices are all below dimension.
// Costs the smaller of a bit per index below dimension and 4 bytes per feature of the instances,
// plus the result. With atMost given, stops early and returns false when more distinct indices
// occur (the result is then unspecified), so that data that will not be renumbered costs no list.
bool distinctFeatureIndices(const std::deque<Instance*>& instances, uint32_t dimension,
                            std::vector<uint32_t>* out, uint64_t atMost = UINT64_MAX);
bool distinctFeatureIndices(const std::vector<Instance*>& instances, uint32_t dimension,
                            std::vector<uint32_t>* out, uint64_t atMost = UINT64_MAX);
bool distinctFeatureIndices(const InstanceArray& array, uint32_t dimension,
                            std::vector<uint32_t>* out, uint64_t atMost = UINT64_MAX);

// The union of sets of feature indices added in any order (the stretches of an index build): the
// same whatever the order. Merges lazily, so that adding many small sets to a large union costs
// time in proportion to what is added, not to the union each time; memory stays within about
// twice the union and what was added since the last merge.
class FeatureIndexUnion {
 public:
  // Indices in any order, repeats allowed.
  void add(const std::vector<uint32_t>& indices);
  void add(uint32_t index) {
    pending_.push_back(index);
    if (pending_.size() >= mergeThreshold()) mergePending();
  }
  // The union of everything added, ascending.
  const std::vector<uint32_t>& indices();

 private:
  std::size_t mergeThreshold() const { return std::max<std::size_t>(merged_.size(), 1 << 16); }
  void mergePending();

  std::vector<uint32_t> merged_;
  std::vector<uint32_t> pending_;
};

// The renumbering of a feature space: dense index i stands for the i-th smallest index that
// occurs. Indices at or above the dense size (the bias feature appended after the data's features)
// continue after the original range, so dense index denseSize() + j is original index
// originalDimension() + j.
class FeatureMap {
 public:
  // Not in the map.
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // REQUIRES originals strictly ascending, each below originalDimension.
  FeatureMap(std::vector<uint32_t> originals, uint32_t originalDimension);
  FeatureMap(const FeatureMap&) = delete;
  FeatureMap& operator=(const FeatureMap&) = delete;

  uint32_t denseSize() const { return static_cast<uint32_t>(originals_.size()); }
  // One more than the largest original index the map may hold (the data's dimension).
  uint32_t originalDimension() const { return originalDimension_; }
  const std::vector<uint32_t>& originals() const { return originals_; }

  // The original index of dense index i.
  uint32_t original(uint32_t i) const {
    return i < denseSize() ? originals_[i] : originalDimension_ + (i - denseSize());
  }
  // The dense index of original index j, or kAbsent when j does not occur. Inline: readers of an
  // index look up every feature they read.
  uint32_t dense(uint32_t j) const {
    if (j >= originalDimension_) return kAbsent;
    uint32_t first = bucketStarts_[j >> shift_];
    const uint32_t last = bucketStarts_[(j >> shift_) + 1];
    if (last - first > kShortBucket) return denseInLongBucket(j, first, last);
    for (; first < last; ++first) {
      if (originals_[first] >= j) return originals_[first] == j ? first : kAbsent;
    }
    return kAbsent;
  }

  // Renumbers the features of x to dense indices in place (the order stays ascending). False when
  // an index is not in the map, with *absent set to it; x is then partly renumbered.
  bool renumber(simple_sparse_vector* x, uint32_t* absent) const;

 private:
  std::vector<uint32_t> originals_;
  uint32_t originalDimension_;
  // Original index j lies in bucket j >> shift_; the originals of bucket b are those at positions
  // bucketStarts_[b] to bucketStarts_[b + 1] - 1. About two originals a bucket, so a lookup reads
  // two entries of the directory and a few neighbouring originals.
  int shift_ = 0;
  std::vector<uint32_t> bucketStarts_;
  // Buckets up to this long are searched in order; longer ones (indices that cluster) by halving.
  static constexpr uint32_t kShortBucket = 8;
  uint32_t denseInLongBucket(uint32_t j, uint32_t first, uint32_t last) const;
};

// Renumbers the features of instances (all below dimension) to the dense range when that pays
// (featureMapPays) and returns the map, which the instances' indices now refer to; returns null and
// leaves every instance as it was otherwise.
std::shared_ptr<const FeatureMap> renumberWhenItPays(const std::deque<Instance*>& instances,
                                                     uint32_t dimension);
// The same for the instances of an array.
std::shared_ptr<const FeatureMap> renumberWhenItPays(InstanceArray* array, uint32_t dimension);

}  // namespace forest
