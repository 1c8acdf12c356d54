#pragma once

#include <cstdint>
#include <vector>

#include "common/sparse_vector.h"
#include "common/weight_vector.h"

namespace forest {

// A read-only copy of a weight vector's effective weights, holding only the non-zero ones. Indexed
// training judges instances under the weights of an earlier moment while the model moves on; on
// bag-of-words data most of a large dimension stays zero, and a dense copy would hold 8 B for each.
// Here a zero weight costs a bit (1.5 bits with the rank counts) and a non-zero one 8 B.
//
// The product with an instance adds the same terms in the same order as the product with the
// weight vector it was taken from (the terms of zero weights add nothing), so both give the same
// double.
class WeightSnapshot {
 public:
  // The effective weights of w at this moment; w is not kept.
  explicit WeightSnapshot(const WeightVector& w);
  WeightSnapshot(const WeightSnapshot&) = delete;
  WeightSnapshot& operator=(const WeightSnapshot&) = delete;

  uint32_t dimension() const { return dimension_; }
  // The number of non-zero weights held.
  std::size_t nonZeros() const { return values_.size(); }

  // Effective weight i at the moment of the copy; 0 at or above the dimension.
  double weight(uint32_t i) const {
    if (i >= dimension_) return 0.0;
    const Word& word = words_[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    if ((word.present & bit) == 0) return 0.0;
    return values_[word.before + bitsSet(word.present & (bit - 1))];
  }

 private:
  // 64 consecutive indices: which of them hold a non-zero weight, and how many non-zero weights
  // come before the first of them.
  struct Word {
    uint64_t present = 0;
    uint32_t before = 0;
  };
  // The number of bits set in x, in a few register operations: without a popcount instruction in
  // the target, the builtin becomes a library call on the search's hot path.
  static uint32_t bitsSet(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return static_cast<uint32_t>((x * 0x0101010101010101) >> 56);
  }

  uint32_t dimension_;
  std::vector<Word> words_;
  // The non-zero effective weights in the order of their indices.
  std::vector<double> values_;
};

// Sum over the pairs (i, v) of x of weight i times v; the same double as x * w for the weights w
// that s was taken from.
double operator*(FeatureSpan x, const WeightSnapshot& s);
inline double operator*(const simple_sparse_vector& x, const WeightSnapshot& s) {
  return x.span() * s;
}

}  // namespace forest
