#include "common/instance_array.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace forest {

void InstanceArray::reserveMore(std::size_t count) {
  if (pairsRoom - pairsUsed >= count) return;
  // Growing by half again keeps appends amortised constant.
  const std::size_t room = std::max(pairsUsed + count, pairsRoom + pairsRoom / 2 + 1024);
  void* grown = std::realloc(pairs.get(), room * sizeof(IndexValuePair));
  if (grown == nullptr) throw std::bad_alloc();
  pairs.release();
  pairs.reset(static_cast<IndexValuePair*>(grown));
  pairsRoom = room;
}

void InstanceArray::append(int label, FeatureSpan features) {
  double norm = 0.0;
  for (const IndexValuePair& p : features) norm += p.value * p.value;
  reserveMore(features.size());
  std::copy(features.begin(), features.end(), pairs.get() + pairsUsed);
  records.push_back(Record{pairsUsed, static_cast<uint32_t>(features.size()), label, norm});
  pairsUsed += features.size();
}

void InstanceArray::appendAll(const InstanceArray& other) {
  reserveMore(other.pairsUsed);
  std::copy(other.pairs.get(), other.pairs.get() + other.pairsUsed, pairs.get() + pairsUsed);
  for (Record r : other.records) {
    r.start += pairsUsed;
    records.push_back(r);
  }
  pairsUsed += other.pairsUsed;
}

void InstanceArray::appendToEach(uint32_t index, double value) {
  const std::size_t n = records.size();
  reserveMore(n);
  pairsUsed += n;
  // From the last instance back, each stretch moves right by its position, so no stretch is
  // overwritten before it has moved.
  for (std::size_t i = n; i-- > 0;) {
    Record& r = records[i];
    IndexValuePair* moved = pairs.get() + r.start + i;
    std::memmove(moved, pairs.get() + r.start, r.count * sizeof(IndexValuePair));
    moved[r.count] = IndexValuePair{index, value};
    r.start += i;
    ++r.count;
    // The norm adds the new square last, as summing the extended pairs in order would.
    r.squaredNorm += value * value;
  }
}

}  // namespace forest
