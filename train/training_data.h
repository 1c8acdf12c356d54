#pragma once

#include <deque>
#include <string>

#include "common/instance.h"
#include "common/status.h"

namespace forest {

// A whole data file held in memory; owns its instances (identifiers are the reading order).
class TrainingData {
 public:
  // Reads every instance of path, each with room for spareFeatures more features (the bias
  // feature), parsing a plain file on threads threads. An error names the file when it cannot be
  // opened, breaks the data format (the first bad line, on any number of threads) or holds no
  // instance.
  Status read(const std::string& path, int spareFeatures = 0, int threads = 1);

  std::deque<Instance*>& instances() { return all.items(); }
  const std::deque<Instance*>& instances() const { return all.items(); }
  // One more than the largest feature index.
  int dimension() const { return dim; }

 private:
  OwnedInstances<std::deque<Instance*>> all;
  int dim = 0;
};

// A warning for training class label on instances that hold none of that class, or nothing else;
// empty when both sides are present.
std::string classBalanceWarning(const std::string& path, const std::deque<Instance*>& instances,
                                int label);

}  // namespace forest
