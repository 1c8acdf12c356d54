#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/instance.h"
#include "fuzz/fuzz_check.h"

// What every instance a reader of index files hands out must meet, whatever bytes it read: an
// identifier below the index's instances, ascending feature indices below its features, finite
// values and a finite squared norm.
inline void checkWithinBounds(const forest::Instance& x, int instances, uint32_t features) {
  check(x.instanceId >= 0 && x.instanceId < instances);
  const std::vector<forest::IndexValuePair>& pairs = x.features->pairs();
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    check(pairs[k].index < features && std::isfinite(pairs[k].value));
    if (k > 0) check(pairs[k - 1].index < pairs[k].index);
  }
  check(std::isfinite(x.features->squaredNorm()));
}
