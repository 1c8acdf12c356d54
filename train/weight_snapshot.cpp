#include "train/weight_snapshot.h"

namespace forest {

WeightSnapshot::WeightSnapshot(const WeightVector& w)
    : dimension_(w.dimension()), words_((static_cast<std::size_t>(w.dimension()) + 63) / 64) {
  const double a = w.scaleFactor();
  const double* c = w.coefficients();
  std::size_t count = 0;
  for (uint32_t i = 0; i < dimension_; ++i) {
    if (a * c[i] != 0.0) ++count;
  }
  values_.reserve(count);
  for (uint32_t i = 0; i < dimension_; ++i) {
    Word& word = words_[i / 64];
    if (i % 64 == 0) word.before = static_cast<uint32_t>(values_.size());
    // The weight as the product with the weight vector forms it, so that the terms agree.
    const double effective = a * c[i];
    if (effective == 0.0) continue;
    word.present |= uint64_t{1} << (i % 64);
    values_.push_back(effective);
  }
}

double operator*(FeatureSpan x, const WeightSnapshot& s) {
  double sum = 0.0;
  // A zero weight's term (a signed zero) leaves the sum as it is.
  for (const IndexValuePair& p : x) sum += s.weight(p.index) * p.value;
  return sum;
}

}  // namespace forest
