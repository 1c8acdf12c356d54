#include "common/instance_array.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace forest {

void InstanceArray::reserveMore(std::size_t count) {
  if (pairsRoom_ - pairsUsed_ >= count) return;
  // Growing by half again keeps appends amortised constant.
  const std::size_t room = std::max(pairsUsed_ + count, pairsRoom_ + pairsRoom_ / 2 + 1024);
  void* grown = std::realloc(pairs_.get(), room * sizeof(IndexValuePair));
  if (grown == nullptr) throw std::bad_alloc();
  pairs_.release();
  pairs_.reset(static_cast<IndexValuePair*>(grown));
  pairsRoom_ = room;
}

void InstanceArray::append(int label, FeatureSpan features) {
  double norm = 0.0;
  for (const IndexValuePair& p : features) norm += p.value * p.value;
  reserveMore(features.size());
  std::copy(features.begin(), features.end(), pairs_.get() + pairsUsed_);
  records_.push_back(Record{pairsUsed_, static_cast<uint32_t>(features.size()), label, norm});
  pairsUsed_ += features.size();
}

void InstanceArray::appendAll(const InstanceArray& other) {
  reserveMore(other.pairsUsed_);
  std::copy(other.pairs_.get(), other.pairs_.get() + other.pairsUsed_, pairs_.get() + pairsUsed_);
  for (Record r : other.records_) {
    r.start += pairsUsed_;
    records_.push_back(r);
  }
  pairsUsed_ += other.pairsUsed_;
}

void InstanceArray::appendToEach(uint32_t index, double value) {
  const std::size_t n = records_.size();
  reserveMore(n);
  pairsUsed_ += n;
  // From the last instance back, each stretch moves right by its position, so no stretch is
  // overwritten before it has moved.
  for (std::size_t i = n; i-- > 0;) {
    Record& r = records_[i];
    IndexValuePair* moved = pairs_.get() + r.start + i;
    std::memmove(moved, pairs_.get() + r.start, r.count * sizeof(IndexValuePair));
    moved[r.count] = IndexValuePair{index, value};
    r.start += i;
    ++r.count;
    // The norm adds the new square last, as summing the extended pairs in order would.
    r.squaredNorm += value * value;
  }
}

}  // namespace forest
