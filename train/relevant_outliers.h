#pragma once

#include <deque>

#include "common/status.h"
#include "solvers/objective.h"
#include "train/instance_ref.h"
#include "train/pinned_batches.h"
#include "train/relevant_list.h"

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

// Splits the whole relevant list, computing the losses batch by batch. An error when an instance
// cannot be read back.
Status splitOutliers(RelevantList* relevant, PinnedBatches* batches, SVMObjective* objective,
                     double truncation, RelevantSplit* split);

// Withdraws the outliers from the model (their dual variables and their share of the weights),
// batch by batch.
Status removeFromModel(const std::deque<InstanceRef>& outliers, PinnedBatches* batches,
                       SVMObjective* objective);

}  // namespace forest
