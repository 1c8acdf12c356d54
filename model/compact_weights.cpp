#include "model/compact_weights.h"

#include <new>

#include "common/weight_vector.h"

namespace forest {

namespace {

// Dimensions up to this are held densely whatever their weights: 8 MiB at most.
constexpr uint32_t kSmallDimension = 1u << 20;

// Collects the non-zero weights of a section in file order.
class CollectingSink : public WeightSink {
 public:
  Status dimension(uint32_t d) override {
    dimension_ = d;
    return Status::ok();
  }
  void weight(uint32_t index, double value) override { weights_.push_back({index, value}); }
  uint32_t dimension() const { return dimension_; }
  const std::vector<IndexValuePair>& weights() const { return weights_; }

 private:
  uint32_t dimension_ = 0;
  std::vector<IndexValuePair> weights_;
};

}  // namespace

bool CompactWeights::denseIsWorthIt(uint32_t dimension, std::size_t nonZeros) {
  // 8 bytes an index against about 32 bytes a weight (16-byte slots, at most half full).
  return dimension <= kSmallDimension || dimension / 8 <= nonZeros;
}

CompactWeights::CompactWeights(uint32_t dimension, const std::vector<IndexValuePair>& weights)
    : dimension_(dimension) {
  std::size_t nonZeros = 0;
  for (const IndexValuePair& w : weights) nonZeros += w.value != 0.0;
  if (denseIsWorthIt(dimension, nonZeros)) {
    dense_.assign(dimension, 0.0);
    for (const IndexValuePair& w : weights) dense_[w.index] = w.value;
    return;
  }
  int bits = 1;
  while ((std::size_t(1) << bits) < 2 * nonZeros) ++bits;
  slots_.assign(std::size_t(1) << bits, Slot{kEmpty, 0.0});
  mask_ = slots_.size() - 1;
  shift_ = 64 - bits;
  // The indices are distinct (a weight section's ascend); zeros are left out, a zero weight adds
  // nothing.
  for (const IndexValuePair& w : weights) {
    if (w.value == 0.0) continue;
    std::size_t s = slotOf(w.index);
    while (slots_[s].index != kEmpty) s = (s + 1) & mask_;
    slots_[s] = {w.index, w.value};
  }
}

Status CompactWeights::read(std::istream& is, const std::string& source,
                            std::unique_ptr<CompactWeights>* out, std::string* trailer) {
  CollectingSink sink;
  try {
    Status status = readWeightSection(is, source, &sink, trailer);
    if (!status.isOk()) return status;
    out->reset(new CompactWeights(sink.dimension(), sink.weights()));
  } catch (const std::bad_alloc&) {
    return weightsNeedMoreMemory(source, sink.dimension());
  }
  return Status::ok();
}

double CompactWeights::dotBelow(FeatureSpan x, uint32_t limit) const {
  const uint32_t d = limit < dimension_ ? limit : dimension_;
  double sum = 0.0;
  if (isDense()) {
    const double* w = dense_.data();
    for (const IndexValuePair& p : x) {
      if (p.index < d) sum += w[p.index] * p.value;
    }
  } else {
    for (const IndexValuePair& p : x) {
      if (p.index < d) sum += lookUp(p.index) * p.value;
    }
  }
  return sum;
}

}  // namespace forest
