#pragma once

#include <deque>
#include <vector>

#include "common/status.h"
#include "solvers/objective.h"
#include "train/instance_ref.h"
#include "train/pinned_batches.h"

namespace forest {

// The outliers of the relevant list under the current model: instances whose loss has reached the
// truncation point 1 + truncation, where the ramp loss is flat and they no longer pull the model.
struct RelevantSplit {
  std::deque<InstanceRef> stay;      // the rest, in the list's order
  std::deque<InstanceRef> outliers;  // in the list's order
  int active = 0;                    // instances that stay with a loss above 0
  // Of those that stay, the ones that take no part in the model: loss 0 and no dual variable.
  std::deque<InstanceRef> idle;
};

// Where the instances of a list stood under one model, marked one at a time as a pass over the
// list meets them: outlier (loss at the truncation point or beyond), idle (loss 0 and no dual
// variable), or active (loss above 0). The marks are bits by identifier, so that those of a list
// far larger than the cache take a few bits per instance of the index, not a table entry per
// instance of the list held while the pass goes on.
class LossMarks {
 public:
  explicit LossMarks(double truncation) : truncation_(truncation) {}

  // Marks the instance of identifier id, of the given loss; returns whether it is an outlier.
  bool mark(int id, double loss, bool hasAlpha);
  // Marks x under the current model.
  bool mark(SVMObjective* objective, Instance* x) {
    return mark(x->instanceId, objective->loss(x), objective->getAlpha(x) != 0);
  }
  // Whether an instance was marked since the last clear.
  bool empty() const { return marked_ == 0; }
  void clear();
  // Splits list, every instance of which was marked once since the last clear, in its order.
  void split(const std::deque<InstanceRef>& list, RelevantSplit* split) const;

 private:
  static bool isSet(const std::vector<bool>& bits, int id) {
    return static_cast<std::size_t>(id) < bits.size() && bits[id];
  }

  double truncation_;
  std::vector<bool> outlier_;
  std::vector<bool> idle_;
  int active_ = 0;
  int marked_ = 0;
};

// Splits list (the whole relevant list, as its caller holds it), computing the losses batch by
// batch into *marks (cleared first). An error when an instance cannot be read back.
Status splitOutliers(const std::deque<InstanceRef>& list, PinnedBatches* batches,
                     SVMObjective* objective, LossMarks* marks, RelevantSplit* split);

// Withdraws the outliers from the model (their dual variables and their share of the weights),
// batch by batch, the batches following one another in direction.
Status removeFromModel(const std::deque<InstanceRef>& outliers, PinnedBatches* batches,
                       SVMObjective* objective,
                       PinnedBatches::Direction direction = PinnedBatches::Direction::kAlternate);

}  // namespace forest
