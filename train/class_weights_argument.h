#pragma once

#include <string>

#include "common/status.h"
#include "solvers/class_weights.h"

namespace forest {

// forestFit -W: "balanced", or "label:weight[,label:weight...]".
struct ClassWeightsArgument {
  bool balanced = false;  // weights from the class counts of the data each model trains on
  ClassWeights weights;   // the named weights (empty when balanced)
};

// Reads -W's value into *argument: "balanced", or comma-separated pairs of a whole-number label and
// a finite weight above 0, each label once. Otherwise the error names the pair at fault and
// *argument is left as it was.
Status parseClassWeights(const std::string& text, ClassWeightsArgument* argument);

}  // namespace forest
