#pragma once

#include <deque>
#include <unordered_map>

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

// The losses of instances under one model, by identifier, each with whether the instance has a
// dual variable.
struct InstanceLoss {
  double loss;
  bool hasAlpha;
};
using LossTable = std::unordered_map<int, InstanceLoss>;

// Enters x's loss under the current model into *losses.
void recordLoss(SVMObjective* objective, Instance* x, LossTable* losses);

// Splits list (whose every instance losses holds) in its own order.
void splitByLoss(const std::deque<InstanceRef>& list, const LossTable& losses, double truncation,
                 RelevantSplit* split);

// Splits the whole relevant list, computing the losses batch by batch. An error when an instance
// cannot be read back.
Status splitOutliers(RelevantList* relevant, PinnedBatches* batches, SVMObjective* objective,
                     double truncation, RelevantSplit* split);

// Withdraws the outliers from the model (their dual variables and their share of the weights),
// batch by batch.
Status removeFromModel(const std::deque<InstanceRef>& outliers, PinnedBatches* batches,
                       SVMObjective* objective);

}  // namespace forest
