#include "train/index_selector.h"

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

Status IndexSelector::select(SVMObjective* objective, const std::deque<InstanceRef>** workingSet) {
  selected.clear();
  *workingSet = nullptr;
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
    *workingSet = &selected;
    return Status::ok();
  }
  return removeOutliers(objective, n, explored, precision, workingSet);
}

Status IndexSelector::removeOutliers(SVMObjective* objective, int n, int explored, double precision,
                                     const std::deque<InstanceRef>** workingSet) {
  reader->cancelShrink();
  objective->cancelShrink();

  RelevantSplit split;
  Status status = splitOutliers(relevant, batches, objective, truncation, &split);
  if (!status.isOk()) return status;
  progress << "|ret|=" << n << ", |exp|=" << explored << "\n";
  progress << "removed outliers=" << split.outliers.size() << ", |S|=" << relevant->size()
           << ", |SV|=" << split.active << "\n";
  if (split.outliers.size() < 10 && stopRatio >= precision) return Status::ok();

  relevant->reset(split.stay);
  status = removeFromModel(split.outliers, batches, objective);
  if (!status.isOk()) return status;
  relevant->getAll(&selected);
  snapshot.reset();
  scale *= 0.1;
  *workingSet = &selected;
  return Status::ok();
}

}  // namespace forest
