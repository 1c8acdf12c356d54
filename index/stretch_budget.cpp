/*
 * Keeps a running sum of what the trees under way hold: start adds an estimate, measured replaces
 * it by the real figure, and end takes that figure off.
 */
#include "index/stretch_budget.h"

#include <algorithm>
#include <cmath>

namespace forest {

StretchBudget::StretchBudget(uint64_t bytes, int atMost) : bytes_(bytes), atMost_(atMost) {}

uint64_t StretchBudget::expected(uint64_t size) const {
  if (bytesPerUnit_ == 0) return kUnmeasured;
  const double bytes = std::ceil(static_cast<double>(size) * bytesPerUnit_);
  // The cap also keeps the conversion within uint64_t's range.
  return bytes < static_cast<double>(kUnmeasured) ? static_cast<uint64_t>(bytes) : kUnmeasured;
}

bool StretchBudget::start(uint64_t bytes) {
  if (underWay_ > 0 && (underWay_ >= atMost_ || held_ + bytes > bytes_)) return false;
  held_ += bytes;
  ++underWay_;
  mostAtOnce_ = std::max(mostAtOnce_, underWay_);
  return true;
}

void StretchBudget::measured(uint64_t expected, uint64_t size, uint64_t bytes) {
  // expected must be the value given to start: 100 expected and 130 measured raise held_ by 30.
  held_ = held_ - expected + bytes;
  if (size > 0)
    bytesPerUnit_ = std::max(bytesPerUnit_, static_cast<double>(bytes) / static_cast<double>(size));
  if (bytes > bytes_) exceeded_ = true;
}

bool StretchBudget::end(uint64_t bytes) {
  held_ -= bytes;
  --underWay_;
  freed_ += bytes;
  if (freed_ <= bytes_ / 16) return false;
  freed_ = 0;
  return true;
}

}  // namespace forest
