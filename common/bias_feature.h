#pragma once

#include <cstdint>
#include <vector>

#include "common/instance.h"
#include "common/sparse_vector.h"

namespace forest {

// The key of a model file's bias line, "bias: <value>", which follows the weights.
constexpr char kBiasLineKey[] = "bias:";

// The constant feature that lets a linear model's decision boundary leave the origin: every
// training instance carries one more feature, of the bias value, at the bias index (the dimension
// the data has without it), so the weight learnt there acts as an intercept. A value at or below 0
// (or NaN) means no bias feature.
class BiasFeature {
 public:
  // No bias feature.
  BiasFeature() = default;
  BiasFeature(uint32_t index, double value) : index_(index), value_(value > 0 ? value : 0.0) {}

  bool enabled() const { return value_ > 0; }
  // REQUIRE enabled().
  uint32_t index() const { return index_; }
  double value() const { return value_; }

  // Makes x end with the bias feature: drops x's features at or above the index (a model trained
  // with the bias ignores them) and appends (index, value). Does nothing when not enabled.
  // REQUIRES x's indices ascending (the readers of data and index files guarantee it).
  void appendTo(simple_sparse_vector* x) const {
    if (!enabled()) return;
    std::vector<IndexValuePair>& pairs = x->mutablePairs();
    while (!pairs.empty() && pairs.back().index >= index_) pairs.pop_back();
    // Readers size the pairs exactly; growing by one keeps it so (a doubling would take twice the
    // memory of the data set).
    pairs.reserve(pairs.size() + 1);
    pairs.push_back({index_, value_});
  }
  void appendTo(Instance* x) const { appendTo(x->features.get()); }

 private:
  uint32_t index_ = 0;
  double value_ = 0.0;
};

}  // namespace forest
