/*
 * Gathers the distinct feature indices of a data set and replaces them with their positions in
 * ascending order. Each renumberWhenItPays collects the indices up to a limit, builds a FeatureMap
 * over them and rewrites the instances in place; it returns null and leaves them unchanged when
 * the limit is passed or featureMapPays declines. FeatureIndexUnion joins index lists added one
 * after another. Everything here relies on the lists being ascending and free of repeats.
 */
#include "common/feature_map.h"

#include <algorithm>
#include <bitset>
#include <iterator>
#include <utility>

namespace forest {

namespace {

// Sorts indices and drops repeats.
void sortDistinct(std::vector<uint32_t>* indices) {
  std::sort(indices->begin(), indices->end());
  indices->erase(std::unique(indices->begin(), indices->end()), indices->end());
}

// The distinct indices of features pairs (below dimension), which forEachPair(f) hands to f one
// by one.
template <typename ForEachPair>
bool collectDistinct(uint64_t features, const ForEachPair& forEachPair, uint32_t dimension,
                     std::vector<uint32_t>* out, uint64_t atMost) {
  // When the result is false, out is no usable list: the bitmap branch leaves it empty, the
  // sorting branch leaves more than atMost indices in it.
  out->clear();
  // A bit per index below the dimension, or the indices themselves: whichever is smaller.
  if (dimension / 8 <= 4 * features) {
    // For dimension 1000000 the bits take 125000 bytes, so this branch serves 31250 pairs or more.
    // An index at or above dimension could write past the end of seen.
    std::vector<uint64_t> seen((static_cast<std::size_t>(dimension) + 63) / 64, 0);
    forEachPair(
        [&](const IndexValuePair& p) { seen[p.index / 64] |= uint64_t(1) << (p.index % 64); });
    uint64_t count = 0;
    for (uint64_t word : seen) count += std::bitset<64>(word).count();
    // Counting before filling lets a list over the limit fail without any allocation for out.
    if (count > atMost) return false;
    out->reserve(static_cast<std::size_t>(count));
    for (std::size_t w = 0; w < seen.size(); ++w) {
      // Clearing the lowest set bit each round yields ascending indices, so no sort is needed. Bit
      // 3 of word 1 gives index 67.
      for (uint64_t word = seen[w]; word != 0; word &= word - 1) {
        out->push_back(
            static_cast<uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))));
      }
    }
    return true;
  }
  out->reserve(static_cast<std::size_t>(features));
  forEachPair([&](const IndexValuePair& p) { out->push_back(p.index); });
  sortDistinct(out);
  // The reservation counted repeated indices too, so the room may far exceed the distinct ones.
  out->shrink_to_fit();
  return out->size() <= atMost;
}

template <typename Container>
bool collectDistinct(const Container& instances, uint32_t dimension, std::vector<uint32_t>* out,
                     uint64_t atMost) {
  uint64_t features = 0;
  for (const Instance* x : instances) features += x->features->size();
  const auto forEachPair = [&](const auto& f) {
    for (const Instance* x : instances) {
      for (const IndexValuePair& p : *x->features) f(p);
    }
  };
  return collectDistinct(features, forEachPair, dimension, out, atMost);
}

}  // namespace

bool distinctFeatureIndices(const std::deque<Instance*>& instances, uint32_t dimension,
                            std::vector<uint32_t>* out, uint64_t atMost) {
  return collectDistinct(instances, dimension, out, atMost);
}

bool distinctFeatureIndices(const std::vector<Instance*>& instances, uint32_t dimension,
                            std::vector<uint32_t>* out, uint64_t atMost) {
  return collectDistinct(instances, dimension, out, atMost);
}

bool distinctFeatureIndices(const InstanceArray& array, uint32_t dimension,
                            std::vector<uint32_t>* out, uint64_t atMost) {
  const auto forEachPair = [&](const auto& f) {
    for (const IndexValuePair& p : array.allPairs()) f(p);
  };
  return collectDistinct(array.pairCount(), forEachPair, dimension, out, atMost);
}

void FeatureIndexUnion::add(const std::vector<uint32_t>& indices) {
  pending_.insert(pending_.end(), indices.begin(), indices.end());
  // Merging once the pending indices are as many as the merged ones keeps the total work within a
  // constant factor of sorting everything added once.
  if (pending_.size() >= mergeThreshold()) mergePending();
}

// Later calls to add may replace the merged list, so iterators into the returned vector do not
// outlast them.
const std::vector<uint32_t>& FeatureIndexUnion::indices() {
  mergePending();
  return merged_;
}

void FeatureIndexUnion::mergePending() {
  if (pending_.empty()) return;
  // std::set_union needs both inputs sorted; merged_ already is, being the result of earlier
  // unions.
  sortDistinct(&pending_);
  std::vector<uint32_t> merged;
  merged.reserve(merged_.size() + pending_.size());
  std::set_union(merged_.begin(), merged_.end(), pending_.begin(), pending_.end(),
                 std::back_inserter(merged));
  merged_ = std::move(merged);
  pending_.clear();
  pending_.shrink_to_fit();
}

FeatureMap::FeatureMap(std::vector<uint32_t> originals, uint32_t originalDimension)
    : originals_(std::move(originals)), originalDimension_(originalDimension) {
  // With dimension 0 the subtraction below would wrap around to the largest uint32_t.
  if (originalDimension_ == 0) return;
  // The fewest buckets, a power of two, that hold about two originals each.
  int bucketBits = 0;
  while ((uint64_t(1) << bucketBits) * 2 < originals_.size()) ++bucketBits;
  int indexBits = 0;
  while (indexBits < 32 && (uint64_t(1) << indexBits) < originalDimension_) ++indexBits;
  // With 1000 originals and dimension 1000000, bucketBits is 9 and indexBits 20, so shift_ is 11
  // and there are 489 buckets. The cap of 31 matters because shifting a 32-bit value by 32 is
  // undefined.
  shift_ = std::min(31, std::max(0, indexBits - bucketBits));
  const uint32_t buckets = ((originalDimension_ - 1) >> shift_) + 1;
  // The extra entry closes the last bucket: bucket b covers positions bucketStarts_[b] up to, not
  // including, bucketStarts_[b + 1].
  bucketStarts_.assign(static_cast<std::size_t>(buckets) + 1, 0);
  std::size_t position = 0;
  for (uint32_t b = 0; b <= buckets; ++b) {
    while (position < originals_.size() && (originals_[position] >> shift_) < b) ++position;
    bucketStarts_[b] = static_cast<uint32_t>(position);
  }
}

// Searches only positions first to last - 1, but returns the position within all of originals_,
// which is the dense index.
uint32_t FeatureMap::denseInLongBucket(uint32_t j, uint32_t first, uint32_t last) const {
  const uint32_t* end = originals_.data() + last;
  const uint32_t* at = std::lower_bound(originals_.data() + first, end, j);
  return at != end && *at == j ? static_cast<uint32_t>(at - originals_.data()) : kAbsent;
}

// Stops at the first absent index; the pairs before it are already renumbered, so x then mixes
// dense and original indices.
bool FeatureMap::renumber(simple_sparse_vector* x, uint32_t* absent) const {
  for (IndexValuePair& p : x->mutablePairs()) {
    const uint32_t i = dense(p.index);
    if (i == kAbsent) {
      *absent = p.index;
      return false;
    }
    p.index = i;
  }
  return true;
}

std::shared_ptr<const FeatureMap> renumberWhenItPays(const std::deque<Instance*>& instances,
                                                     uint32_t dimension) {
  std::vector<uint32_t> distinct;
  // The limit ends the attempt early: for dimension 1000, 251 distinct indices are too many, and
  // featureMapPays is not asked.
  if (!distinctFeatureIndices(instances, dimension, &distinct, dimension / 4) ||
      !featureMapPays(distinct.size(), dimension)) {
    return nullptr;
  }
  auto map = std::make_shared<const FeatureMap>(std::move(distinct), dimension);
  uint32_t absent = 0;
  for (Instance* x : instances) map->renumber(x->features.get(), &absent);  // every index is there
  return map;
}

std::shared_ptr<const FeatureMap> renumberWhenItPays(InstanceArray* array, uint32_t dimension) {
  std::vector<uint32_t> distinct;
  if (!distinctFeatureIndices(*array, dimension, &distinct, dimension / 4) ||
      !featureMapPays(distinct.size(), dimension)) {
    return nullptr;
  }
  auto map = std::make_shared<const FeatureMap>(std::move(distinct), dimension);
  // Every index is in the map, and dense indices ascend as the originals do.
  array->renumberIndices([&](uint32_t j) { return map->dense(j); });
  return map;
}

}  // namespace forest
