#include "train/training_data.h"

#include <algorithm>
#include <climits>

#include "common/data_loader.h"

namespace forest {

Status TrainingData::read(const std::string& path, int spareFeatures) {
  DataLoader loader(path);
  if (!loader.isOpen()) return Status::error("cannot open the training file " + path);
  loader.setSpareFeatures(spareFeatures);
  Status status = loader.readData(INT_MAX, &all.items());
  if (!status.isOk()) return status;
  if (all.items().empty()) return Status::error("the training file " + path + " holds no instance");
  dim = loader.dimension();
  return Status::ok();
}

void TrainingData::renumberFeatures() {
  map = renumberWhenItPays(all.items(), static_cast<uint32_t>(dim));
  if (map) dim = static_cast<int>(map->denseSize());
}

std::string classBalanceWarning(const std::string& path, const std::deque<Instance*>& instances,
                                int label) {
  auto positives = std::count_if(instances.begin(), instances.end(),
                                 [label](const Instance* x) { return x->label == label; });
  const std::string trained = "class " + std::to_string(label) + " (-l)";
  if (positives == 0)
    return "warning: the training file " + path + " holds no instance of " + trained;
  if (positives == static_cast<long>(instances.size())) {
    return "warning: every instance of the training file " + path + " is of " + trained;
  }
  return "";
}

}  // namespace forest
