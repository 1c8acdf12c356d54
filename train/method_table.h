#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "train/param.h"
#include "train/training_method.h"

namespace forest {

// The training methods of -s, one row each: what every part of training needs to know of a method
// is read from its row, and a method is added by adding a row.

// Where a method reads its training data.
enum class TrainingSource {
  kIndex,     // an index directory of forestGrow, through the instance cache of -m
  kDataFile,  // a data file, read whole into memory
};

struct MethodEntry {
  Method method;
  std::string name;  // as the usage text lists it
  TrainingSource source;
  // Whether the loss is truncated at 1 + -T, the ramp-loss relaxation solved by rounds that drop
  // the outliers; without it the one inner run is the whole training and goes on to the optimum.
  bool relaxesLoss;
  // Trains one class (context.param.label) and leaves the model, the iteration count and the fit.
  Status (*run)(const TrainingContext& context, TrainedModel* result);
};

// Every method, in the order of their -s numbers.
const std::vector<MethodEntry>& methodTable();

// The row of method.
const MethodEntry& methodEntry(Method method);

// The method of -s number, or nothing when there is none.
const MethodEntry* findMethod(int number);

}  // namespace forest
