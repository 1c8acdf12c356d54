#include "train/relevant_outliers.h"

#include <unordered_map>

namespace forest {

Status splitOutliers(RelevantList* relevant, PinnedBatches* batches, SVMObjective* objective,
                     double truncation, RelevantSplit* split) {
  // The losses are computed batch by batch (the list may be larger than the cache), then the list
  // is split in its own order.
  std::deque<InstanceRef> all;
  relevant->getAll(&all);
  std::unordered_map<int, std::pair<double, bool>> lossOf;  // loss, and whether x has an alpha
  Status status = batches->forEachBatch(all, [&](std::deque<Instance*>& batch) {
    for (Instance* x : batch)
      lossOf[x->instanceId] = {objective->loss(x), objective->getAlpha(x) != 0};
  });
  if (!status.isOk()) return status;
  for (const InstanceRef& x : all) {
    const auto [l, hasAlpha] = lossOf[x.instanceId];
    if (l >= 1 + truncation) {
      split->outliers.push_back(x);
    } else {
      split->stay.push_back(x);
      if (l > 0) ++split->active;
      if (l == 0 && !hasAlpha) split->idle.push_back(x);
    }
  }
  return Status::ok();
}

Status removeFromModel(const std::deque<InstanceRef>& outliers, PinnedBatches* batches,
                       SVMObjective* objective) {
  return batches->forEachBatch(outliers, [&](std::deque<Instance*>& batch) {
    for (Instance* x : batch) objective->outlierRemove(x);
  });
}

}  // namespace forest
