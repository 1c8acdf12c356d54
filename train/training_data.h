#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/feature_map.h"
#include "common/instance.h"
#include "common/instance_array.h"
#include "common/instance_view.h"
#include "common/status.h"

namespace forest {

// A whole data file held in memory; identifiers are the reading order, which is also every
// instance's position. It holds the instances either each on its own (read), for the selectors
// and loops that hand instances around, or in one contiguous array (readContiguous), which the
// solvers go through faster.
class TrainingData {
 public:
  // Reads every instance of path, each with room for spareFeatures more features (the bias
  // feature), parsing a plain file on threads threads, lines up to lineLimit. An error names the
  // file when it cannot be opened, breaks the data format (the first bad line, on any number of
  // threads) or holds no instance.
  Status read(const std::string& path, int spareFeatures = 0, int threads = 1,
              const LineLimit& lineLimit = LineLimit());
  // The same into one contiguous array.
  Status readContiguous(const std::string& path, int threads = 1,
                        const LineLimit& lineLimit = LineLimit());
  // Takes over instances built in memory by a caller that reads no file (in their reading order,
  // each identified by its position): one contiguous array, or instances of their own (deleted with
  // this object). dimension is one more than their largest feature index.
  void adopt(InstanceArray array, int dimension);
  void adopt(std::deque<Instance*> instances, int dimension);
  // Renumbers the features to the dense range of those that occur when that pays (see
  // common/feature_map.h); dimension() is then the dense one and featureMap() tells the original
  // indices. Data whose indices are dense stays exactly as it was read.
  void renumberFeatures();

  bool isContiguous() const { return contiguous_; }
  // The instances of their own; empty when contiguous.
  std::deque<Instance*>& instances() { return all_.items(); }
  const std::deque<Instance*>& instances() const { return all_.items(); }
  // The array; empty unless contiguous.
  InstanceArray& array() { return packed_; }
  const InstanceArray& array() const { return packed_; }

  // Either way: the number of instances, and instance i's label and view.
  int size() const { return contiguous_ ? packed_.size() : static_cast<int>(all_.items().size()); }
  int label(int i) const { return contiguous_ ? packed_.label(i) : all_.items()[i]->label; }
  InstanceView view(int i) const {
    return contiguous_ ? packed_.view(i) : InstanceView::of(*all_.items()[i]);
  }
  // The labels of all instances, in order.
  std::vector<int> labels() const;
  // One more than the largest feature index.
  int dimension() const { return dim_; }
  // The renumbering of the features, or null when they keep the indices of the file.
  const std::shared_ptr<const FeatureMap>& featureMap() const { return map_; }

 private:
  OwnedInstances<std::deque<Instance*>> all_;
  InstanceArray packed_;
  bool contiguous_ = false;
  int dim_ = 0;
  std::shared_ptr<const FeatureMap> map_;
};

// A warning for training class label on the instances of data at positions members that hold none
// of that class, or nothing else; empty when both sides are present.
std::string classBalanceWarning(const std::string& path, const TrainingData& data,
                                const std::vector<int>& members, int label);
// The same for a training file (a data file or an index) of the given instances, positives of
// which are of class label.
std::string classBalanceWarning(const std::string& path, long long positives, long long instances,
                                int label);

}  // namespace forest
