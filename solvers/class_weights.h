#pragma once

#include <map>
#include <utility>
#include <vector>

namespace forest {

// The weight of each class's instances in every one-vs-rest model (forestFit -W): the cost C_i of
// an instance of class j is multiplied by W_j, as a positive of the model of j and as a negative of
// every other model. A class not named weighs 1, so the empty table changes no cost.
class ClassWeights {
 public:
  ClassWeights() = default;
  // REQUIRES: the labels distinct and the weights finite and above 0.
  explicit ClassWeights(std::vector<std::pair<int, double>> labelWeights);

  bool empty() const { return byLabel_.empty(); }
  // W_label: 1 for a class not named.
  double of(int label) const {
    if (byLabel_.empty()) return 1.0;
    return lookUp(label);
  }
  // The named classes and their weights, in ascending label order.
  const std::vector<std::pair<int, double>>& entries() const { return byLabel_; }

 private:
  double lookUp(int label) const;

  std::vector<std::pair<int, double>> byLabel_;  // ascending labels
};

// The number of instances of each class, by label.
using ClassCounts = std::map<int, long long>;

// The weights inversely proportional to the class frequencies: W_j = n / (k n_j) for n instances
// of k classes, n_j of class j, so that every class weighs n / k in all and the instances n in
// all. Empty for no instance.
ClassWeights balancedClassWeights(const ClassCounts& counts);

}  // namespace forest
