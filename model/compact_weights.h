#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/sparse_vector.h"
#include "common/status.h"

namespace forest {

// The weights of a model that is only scored, held by what they cost: densely, an array over the
// dimension, when enough of the weights are non-zero; otherwise the non-zero ones alone in an
// open-addressing hash table, so that a model of dimension 2^31 with a few million weights (hashed
// features) fits in some tens of megabytes. Either way a product gives the bits the dense
// WeightVector of the same file gives (a zero weight adds nothing to a sum that starts at +0).
// Read-only once built, so any number of threads may use it at once.
class CompactWeights {
 public:
  // Reads a weight section as WeightVector::read does (the same checks, the same messages); the
  // form is chosen once every weight is known. Weights that do not fit in memory give
  // "source: dimension d needs more memory than there is".
  static Status read(std::istream& is, const std::string& source,
                     std::unique_ptr<CompactWeights>* out, std::string* trailer = nullptr);

  uint32_t dimension() const { return dimension_; }
  // Whether the weights are held as an array over the dimension.
  bool isDense() const { return !dense_.empty() || dimension_ == 0; }
  // Weight i (0 when none was given); REQUIRES i < dimension.
  double weight(uint32_t i) const { return isDense() ? dense_[i] : lookUp(i); }
  // Sum over the pairs (i, v) of x whose index is below both limit and the dimension of weight i
  // times v, in x's order.
  double dotBelow(FeatureSpan x, uint32_t limit) const;

  // Whether a dense array over dimension costs no more than twice the table of nonZeros weights,
  // or little in any case.
  static bool denseIsWorthIt(uint32_t dimension, std::size_t nonZeros);

 private:
  struct Slot {
    uint32_t index;
    double value;
  };
  static constexpr uint32_t kEmpty = 0xffffffffu;  // above every index

  CompactWeights(uint32_t dimension, const std::vector<IndexValuePair>& weights);
  std::size_t slotOf(uint32_t index) const {
    // Fibonacci hashing: the top bits of the product spread consecutive indices apart.
    return static_cast<std::size_t>((index * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  double lookUp(uint32_t index) const {
    for (std::size_t s = slotOf(index);; s = (s + 1) & mask_) {
      if (slots_[s].index == index) return slots_[s].value;
      if (slots_[s].index == kEmpty) return 0.0;
    }
  }

  uint32_t dimension_;
  std::vector<double> dense_;
  // The table, at most half full: a power of two of slots, mask_ = size - 1, shift_ = 64 - log2.
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
};

}  // namespace forest
