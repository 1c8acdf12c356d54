#include "common/instance_array.h"

#include <cstring>

namespace forest {

void InstanceArray::append(int label, FeatureSpan features) {
  double norm = 0.0;
  for (const IndexValuePair& p : features) norm += p.value * p.value;
  records.push_back(Record{pairs.size(), static_cast<uint32_t>(features.size()), label, norm});
  pairs.insert(pairs.end(), features.begin(), features.end());
}

void InstanceArray::appendToEach(uint32_t index, double value) {
  const std::size_t n = records.size();
  pairs.resize(pairs.size() + n);
  // From the last instance back, each stretch moves right by its position, so no stretch is
  // overwritten before it has moved.
  for (std::size_t i = n; i-- > 0;) {
    Record& r = records[i];
    IndexValuePair* moved = pairs.data() + r.start + i;
    std::memmove(moved, pairs.data() + r.start, r.count * sizeof(IndexValuePair));
    moved[r.count] = IndexValuePair{index, value};
    r.start += i;
    ++r.count;
    // The norm adds the new square last, as summing the extended pairs in order would.
    r.squaredNorm += value * value;
  }
}

}  // namespace forest
