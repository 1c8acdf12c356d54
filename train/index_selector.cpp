#include "train/index_selector.h"

#include <algorithm>
#include <ostream>

#include "common/instance_view.h"
#include "solvers/coordinate_step.h"
#include "train/relevant_outliers.h"

namespace forest {

IndexSelector::IndexSelector(IndexReader* reader, PinnedBatches* batches, ThdNewQuery* query,
                             RelevantList* relevant, const Options& options, std::ostream& progress)
    : reader_(reader),
      batches_(batches),
      query_(query),
      relevant_(relevant),
      options_(options),
      progress_(progress) {}

Status IndexSelector::select(SVMObjective* objective, Selection* selection) {
  selected_.clear();
  *selection = Selection{};
  if (!snapshot_) snapshot_ = std::make_unique<WeightSnapshot>(objective->weights());
  objective->clearShrinkStat();
  query_->init(objective, snapshot_.get(), relevant_, options_.selectNum);
  Status searched = reader_->queryByNN(query_, options_.selectNum, options_.stopRatio * scale_);
  if (!searched.isOk()) return searched;

  for (const InstanceRef& x : query_->results()) {
    if (!relevant_->inRelevantList(x)) {
      selected_.push_back(x);
      relevant_->addRelevant(x);
    }
  }
  const int n = query_->resultCount();
  const int explored = query_->visitCount;
  // A search that visited nothing found nothing: precision 0 rather than 0/0.
  const double precision = explored > 0 ? static_cast<double>(n) / explored : 0.0;
  if (precision < options_.handOverPrecision) {
    progress_ << "|ret|=" << n << ", |exp|=" << explored << ", |S|=" << relevant_->size()
              << ": the whole-data checks take over\n";
    selection->ended = true;
    return Status::ok();
  }
  if (precision > options_.stopRatio * scale_) {
    relevant_->getTraverse(explored - n, &selected_);
    progress_ << "|S|=" << relevant_->size() << "\n";
    selection->workingSet = &selected_;
    return Status::ok();
  }
  return removeOutliers(objective, n, explored, precision, selection);
}

Status IndexSelector::removeOutliers(SVMObjective* objective, int n, int explored, double precision,
                                     Selection* selection) {
  reader_->cancelShrink();
  objective->cancelShrink();

  // A list of at most two batches is judged whole before anything changes, and the list that
  // stays is the next working set: passes alternate their direction, so the second reads back
  // only one batch (the other is still in the cache), and a step that ends the search leaves the
  // model and the list as they were. A longer list is read back once, stepped as it is split.
  std::deque<InstanceRef> all;
  relevant_->getAll(&all);
  const bool judgedFirst = all.size() <= 2 * static_cast<std::size_t>(batches_->room());
  LossMarks marks(options_.truncation);
  RelevantSplit split;
  Status status = judgedFirst ? splitOutliers(all, batches_, objective, &marks, &split)
                              : splitWhileStepping(objective, all, &marks, &split);
  if (!status.isOk()) return status;
  progress_ << "|ret|=" << n << ", |exp|=" << explored << "\n";
  progress_ << "removed outliers=" << split.outliers.size() << ", |S|=" << relevant_->size()
            << ", |SV|=" << split.active << "\n";
  const double fewOutliers =
      std::max(10.0, options_.endingOutlierShare * static_cast<double>(all.size()));
  if (static_cast<double>(split.outliers.size()) < fewOutliers && options_.stopRatio >= precision) {
    // A list stepped as it was split has withdrawn its few outliers already.
    if (!judgedFirst) relevant_->reset(split.stay);
    selection->ended = true;
    return Status::ok();
  }
  relevant_->reset(split.stay);
  if (judgedFirst) {
    status = removeFromModel(split.outliers, batches_, objective);
    if (!status.isOk()) return status;
    relevant_->getAll(&selected_);
    selection->workingSet = &selected_;
  }
  snapshot_.reset();
  scale_ *= 0.1;
  return Status::ok();
}

Status IndexSelector::splitWhileStepping(SVMObjective* objective,
                                         const std::deque<InstanceRef>& all, LossMarks* marks,
                                         RelevantSplit* split) {
  // Each batch is judged, its outliers withdrawn and one pass of coordinate descent made over the
  // rest while it is pinned: the block minimisation of the whole-list sweeps (solving a batch to
  // the tolerance while the others stand still moves the model away from them again). The split
  // judges every instance under the weights the step began with, as
  // if the losses were measured before any alpha moved: stepping the first batches moves the
  // model against the later ones, which would then look like outliers. The search's snapshot is
  // dropped first, so that two copies are never held together; the next search takes a new one.
  snapshot_.reset();
  const WeightSnapshot start(objective->weights());
  Status status = batches_->forEachBatch(all, [&](std::deque<Instance*>& batch) {
    for (Instance* x : batch) {
      // The reader appends the bias feature to every instance it reads: the product is the
      // decision value.
      const double loss = objective->loss(*x->features * start, x);
      if (marks->mark(x->instanceId, loss, objective->getAlpha(x) != 0)) {
        objective->outlierRemove(x);
        continue;
      }
      stepCoordinate(*objective, InstanceView::of(*x));
    }
  });
  if (!status.isOk()) return status;
  marks->split(all, split);
  return Status::ok();
}

}  // namespace forest
