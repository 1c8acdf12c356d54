/*
 * Holds class cost multipliers sorted by label for binary search, and derives balanced ones from
 * instance counts.
 */
#include "solvers/class_weights.h"

#include <algorithm>

namespace forest {

ClassWeights::ClassWeights(std::vector<std::pair<int, double>> labelWeights)
    : byLabel_(std::move(labelWeights)) {
  std::sort(byLabel_.begin(), byLabel_.end());
}

double ClassWeights::lookUp(int label) const {
  const auto found =
      std::lower_bound(byLabel_.begin(), byLabel_.end(), label,
                       [](const std::pair<int, double>& entry, int l) { return entry.first < l; });
  // The entry found may carry a larger label, so equality is checked too.
  return found != byLabel_.end() && found->first == label ? found->second : 1.0;
}

ClassWeights balancedClassWeights(const ClassCounts& counts) {
  long long instances = 0;
  long long classes = 0;
  for (const auto& [label, count] : counts) {
    instances += count;
    // Classes without instances are not counted and get no entry below, which avoids a division by
    // zero.
    classes += count > 0 ? 1 : 0;
  }
  std::vector<std::pair<int, double>> weights;
  for (const auto& [label, count] : counts) {
    if (count > 0) {
      // Counts 30 and 10 give 40 / (2 * 30) = 0.67 and 40 / (2 * 10) = 2.
      weights.emplace_back(label, static_cast<double>(instances) /
                                      (static_cast<double>(classes) * static_cast<double>(count)));
    }
  }
  return ClassWeights(std::move(weights));
}

}  // namespace forest
