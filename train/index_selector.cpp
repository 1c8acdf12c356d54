#include "train/index_selector.h"

#include <iostream>
#include <unordered_map>

#include "common/fatal.h"
#include "model/linear_svm.h"

IndexSelector::IndexSelector(IndexReader* reader, PinnedBatches* batches, int selectNum, double thd,
                             double stopRatio, ThdNewQuery* query, RelevantList* relevant)
    : reader(reader),
      batches(batches),
      selectNum(selectNum),
      thd(thd),
      stopRatio(stopRatio),
      query(query),
      relevant(relevant) {}

Status IndexSelector::select(SVMObjective* objective, const std::deque<InstanceRef>** workingSet) {
  selected.clear();
  *workingSet = nullptr;
  if (!snapshot) {
    LinearSVM* model = dynamic_cast<LinearSVM*>(objective->getModel());
    if (model == nullptr) fatal("IndexSelector can only be used with a LinearSVM model");
    snapshot = std::make_unique<WeightVector>(model->weights());
  }
  objective->clearShrinkStat();
  query->init(objective, snapshot.get(), relevant, selectNum);
  reader->queryByNN(query, selectNum, stopRatio * scale);

  for (const InstanceRef& x : query->results()) {
    if (!relevant->inRelvList(x)) {
      selected.push_back(x);
      relevant->addRelv(x);
    }
  }
  const int n = query->resultCount();
  const int explored = query->visitCount;
  // A search that visited nothing found nothing: precision 0 rather than 0/0.
  const double precision = explored > 0 ? static_cast<double>(n) / explored : 0.0;
  if (precision > stopRatio * scale) {
    relevant->getTraverse(explored - n, &selected);
    std::cerr << "|S|=" << relevant->size() << "\n";
    *workingSet = &selected;
    return Status::ok();
  }
  return removeOutliers(objective, n, explored, precision, workingSet);
}

Status IndexSelector::removeOutliers(SVMObjective* objective, int n, int explored, double precision,
                                     const std::deque<InstanceRef>** workingSet) {
  reader->cancelShrink();
  objective->cancelShrink();

  // The losses are computed batch by batch (the list may be larger than the cache), then the list
  // is split in its own order.
  std::deque<InstanceRef> all;
  relevant->getAll(&all);
  std::unordered_map<int, double> lossOf;
  Status status = batches->forEachBatch(all, [&](std::deque<Instance*>& batch) {
    for (Instance* x : batch) lossOf[x->instanceId] = objective->loss(x);
  });
  if (!status.isOk()) return status;
  std::deque<InstanceRef> stay;
  std::deque<InstanceRef> outliers;
  int active = 0;
  for (const InstanceRef& x : all) {
    const double l = lossOf[x.instanceId];
    if (l >= 1 + thd) {
      outliers.push_back(x);
    } else {
      stay.push_back(x);
      if (l > 0) ++active;
    }
  }
  std::cerr << "|ret|=" << n << ", |exp|=" << explored << "\n";
  std::cerr << "removed outliers=" << outliers.size() << ", |S|=" << relevant->size()
            << ", |SV|=" << active << "\n";
  if (outliers.size() < 10 && stopRatio >= precision) return Status::ok();

  relevant->reset(stay);
  status = batches->forEachBatch(outliers, [&](std::deque<Instance*>& batch) {
    for (Instance* x : batch) objective->outlierRemove(x);
  });
  if (!status.isOk()) return status;
  relevant->getAll(&selected);
  snapshot.reset();
  scale *= 0.1;
  *workingSet = &selected;
  return Status::ok();
}
