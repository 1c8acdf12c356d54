#pragma once

#include <deque>
#include <memory>
#include <string>

#include "common/feature_map.h"
#include "common/instance.h"
#include "common/status.h"

namespace forest {

// A whole data file held in memory; owns its instances (identifiers are the reading order).
class TrainingData {
 public:
  // Reads every instance of path, each with room for spareFeatures more features (the bias
  // feature). An error names the file when it cannot be opened, breaks the data format or holds no
  // instance.
  Status read(const std::string& path, int spareFeatures = 0);
  // Renumbers the features to the dense range of those that occur when that pays (see
  // common/feature_map.h); dimension() is then the dense one and featureMap() tells the original
  // indices. Data whose indices are dense stays exactly as it was read.
  void renumberFeatures();

  std::deque<Instance*>& instances() { return all.items(); }
  const std::deque<Instance*>& instances() const { return all.items(); }
  // One more than the largest feature index.
  int dimension() const { return dim; }
  // The renumbering of the features, or null when they keep the indices of the file.
  const std::shared_ptr<const FeatureMap>& featureMap() const { return map; }

 private:
  OwnedInstances<std::deque<Instance*>> all;
  int dim = 0;
  std::shared_ptr<const FeatureMap> map;
};

// A warning for training class label on instances that hold none of that class, or nothing else;
// empty when both sides are present.
std::string classBalanceWarning(const std::string& path, const std::deque<Instance*>& instances,
                                int label);

}  // namespace forest
