#include "train/relevant_outliers.h"

namespace forest {

void recordLoss(SVMObjective* objective, Instance* x, LossTable* losses) {
  (*losses)[x->instanceId] = InstanceLoss{objective->loss(x), objective->getAlpha(x) != 0};
}

void splitByLoss(const std::deque<InstanceRef>& list, const LossTable& losses, double truncation,
                 RelevantSplit* split) {
  for (const InstanceRef& x : list) {
    // Every instance of the list has its loss; one without would count as idle.
    const auto found = losses.find(x.instanceId);
    const InstanceLoss l = found != losses.end() ? found->second : InstanceLoss{0, false};
    if (l.loss >= 1 + truncation) {
      split->outliers.push_back(x);
    } else {
      split->stay.push_back(x);
      if (l.loss > 0) ++split->active;
      if (l.loss == 0 && !l.hasAlpha) split->idle.push_back(x);
    }
  }
}

Status splitOutliers(RelevantList* relevant, PinnedBatches* batches, SVMObjective* objective,
                     double truncation, RelevantSplit* split) {
  // The losses are computed batch by batch (the list may be larger than the cache), then the list
  // is split in its own order.
  std::deque<InstanceRef> all;
  relevant->getAll(&all);
  LossTable losses;
  Status status = batches->forEachBatch(all, [&](std::deque<Instance*>& batch) {
    for (Instance* x : batch) recordLoss(objective, x, &losses);
  });
  if (!status.isOk()) return status;
  splitByLoss(all, losses, truncation, split);
  return Status::ok();
}

Status removeFromModel(const std::deque<InstanceRef>& outliers, PinnedBatches* batches,
                       SVMObjective* objective) {
  return batches->forEachBatch(outliers, [&](std::deque<Instance*>& batch) {
    for (Instance* x : batch) objective->outlierRemove(x);
  });
}

}  // namespace forest
