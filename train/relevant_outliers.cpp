/*
 * Sorts instances by their loss under the current model and withdraws outliers from it.
 * splitOutliers fills the marks in batch order, then walks the list, so the result keeps the
 * list's order. removeFromModel separately takes a list of outliers.
 */
#include "train/relevant_outliers.h"

#include <algorithm>

namespace forest {

namespace {

void setBit(std::vector<bool>* bits, int id) {
  // New bits start false and isSet reads identifiers past the end as false, so growing on demand
  // suffices.
  if (static_cast<std::size_t>(id) >= bits->size()) bits->resize(id + 1);
  (*bits)[id] = true;
}

}  // namespace

bool LossMarks::mark(int id, double loss, bool hasAlpha) {
  ++marked_;
  if (loss >= 1 + truncation_) {
    setBit(&outlier_, id);
    return true;
  }
  // Outliers have already returned: with truncation_ 0.5, loss 1.5 is an outlier, 1.4 counts as
  // active.
  if (loss > 0) ++active_;
  if (loss == 0 && !hasAlpha) setBit(&idle_, id);
  return false;
}

void LossMarks::clear() {
  // Marking only ever sets bits, so without this an old outlier would stay one under a new model.
  std::fill(outlier_.begin(), outlier_.end(), false);
  std::fill(idle_.begin(), idle_.end(), false);
  active_ = 0;
  marked_ = 0;
}

void LossMarks::split(const std::deque<InstanceRef>& list, RelevantSplit* split) const {
  for (const InstanceRef& x : list) {
    if (isSet(outlier_, x.instanceId)) {
      split->outliers.push_back(x);
    } else {
      split->stay.push_back(x);
      if (isSet(idle_, x.instanceId)) split->idle.push_back(x);
    }
  }
  // Counted while marking, not from list, so list must be exactly what was marked.
  split->active = active_;
}

Status splitOutliers(const std::deque<InstanceRef>& list, PinnedBatches* batches,
                     SVMObjective* objective, LossMarks* marks, RelevantSplit* split) {
  // The losses are computed batch by batch (the list may be larger than the cache), then the list
  // is split in its own order.
  marks->clear();
  Status status = batches->forEachBatch(list, [&](std::deque<Instance*>& batch) {
    for (Instance* x : batch) marks->mark(objective, x);
  });
  // On failure split is untouched, but marks may be partly filled.
  if (!status.isOk()) return status;
  marks->split(list, split);
  return Status::ok();
}

Status removeFromModel(const std::deque<InstanceRef>& outliers, PinnedBatches* batches,
                       SVMObjective* objective, PinnedBatches::Direction direction) {
  return batches->forEachBatch(
      outliers,
      [&](std::deque<Instance*>& batch) {
        for (Instance* x : batch) objective->outlierRemove(x);
      },
      direction);
}

}  // namespace forest
