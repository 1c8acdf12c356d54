#include "train/index_selector.h"

#include <optional>
#include <ostream>

#include "train/relevant_outliers.h"

namespace forest {

IndexSelector::IndexSelector(IndexReader* reader, PinnedBatches* batches, int selectNum,
                             double truncation, double stopRatio, ThdNewQuery* query,
                             RelevantList* relevant, std::ostream& progress)
    : reader(reader),
      batches(batches),
      selectNum(selectNum),
      truncation(truncation),
      stopRatio(stopRatio),
      query(query),
      relevant(relevant),
      progress(progress) {}

Status IndexSelector::select(SVMObjective* objective, const BatchOptimizer& optimizeBatch,
                             Selection* selection) {
  selected.clear();
  *selection = Selection{};
  if (!snapshot) snapshot = std::make_unique<WeightVector>(objective->weights());
  objective->clearShrinkStat();
  query->init(objective, snapshot.get(), relevant, selectNum);
  reader->queryByNN(query, selectNum, stopRatio * scale);

  for (const InstanceRef& x : query->results()) {
    if (!relevant->inRelevantList(x)) {
      selected.push_back(x);
      relevant->addRelevant(x);
    }
  }
  const int n = query->resultCount();
  const int explored = query->visitCount;
  // A search that visited nothing found nothing: precision 0 rather than 0/0.
  const double precision = explored > 0 ? static_cast<double>(n) / explored : 0.0;
  if (precision > stopRatio * scale) {
    relevant->getTraverse(explored - n, &selected);
    progress << "|S|=" << relevant->size() << "\n";
    selection->workingSet = &selected;
    return Status::ok();
  }
  return removeOutliers(objective, optimizeBatch, n, explored, precision, selection);
}

Status IndexSelector::removeOutliers(SVMObjective* objective, const BatchOptimizer& optimizeBatch,
                                     int n, int explored, double precision, Selection* selection) {
  reader->cancelShrink();
  objective->cancelShrink();

  // A list of one batch is pinned once and judged whole before anything changes: a step that
  // ends the search then leaves the model and the list as they were. A list of several batches is
  // read back once: each batch is judged, its outliers withdrawn and the rest optimised while it
  // is pinned. Its split judges every instance under the model the step began with, as if the
  // losses were measured before any batch was optimised: optimising the first batches moves the
  // model against the later ones, which would then look like outliers. The search's snapshot is
  // dropped first (every such step ends with it), so that the model is never held twice over.
  std::deque<InstanceRef> all;
  relevant->getAll(&all);
  const bool oneBatch = all.size() <= static_cast<std::size_t>(batches->room());
  std::optional<WeightVector> start;
  if (!oneBatch) {
    snapshot.reset();
    start.emplace(objective->weights());
  }
  const auto endsSearch = [&](std::size_t outliers) {
    return outliers < 10 && stopRatio >= precision;
  };
  LossMarks marks(truncation);
  std::deque<Instance*> kept;
  std::deque<Instance*> withdrawn;
  Status status = batches->forEachBatch(all, [&](std::deque<Instance*>& batch) {
    kept.clear();
    withdrawn.clear();
    for (Instance* x : batch) {
      // The reader appends the bias feature to every instance it reads: the product is the
      // decision value.
      const double loss = start ? objective->loss(*x->features * *start, x) : objective->loss(x);
      (marks.mark(x->instanceId, loss, objective->getAlpha(x) != 0) ? withdrawn : kept)
          .push_back(x);
    }
    if (oneBatch && endsSearch(withdrawn.size())) return;
    for (Instance* x : withdrawn) objective->outlierRemove(x);
    if (!kept.empty()) optimizeBatch(kept);
  });
  if (!status.isOk()) return status;
  RelevantSplit split;
  marks.split(all, &split);
  progress << "|ret|=" << n << ", |exp|=" << explored << "\n";
  progress << "removed outliers=" << split.outliers.size() << ", |S|=" << relevant->size()
           << ", |SV|=" << split.active << "\n";
  if (endsSearch(split.outliers.size())) {
    // Several batches have withdrawn their few outliers already.
    if (!oneBatch) relevant->reset(split.stay);
    selection->ended = true;
    return Status::ok();
  }
  relevant->reset(split.stay);
  snapshot.reset();
  scale *= 0.1;
  return Status::ok();
}

}  // namespace forest
