#include "train/index_selector.h"

#include <ostream>
#include <vector>

IndexSelector::IndexSelector(IndexReader* reader, int selectNum, double thd, double stopRatio, ThdNewQuery* query,
                             RelevantList* relevant, std::ostream& progress)
    : reader(reader),
      selectNum(selectNum),
      thd(thd),
      stopRatio(stopRatio),
      query(query),
      relevant(relevant),
      progress(progress) {}

std::deque<Instance*>* IndexSelector::select(SVMObjective* objective) {
  selected.clear();
  if (!snapshot) snapshot = std::make_unique<WeightVector>(objective->weights());
  objective->clearShrinkStat();
  query->init(objective, snapshot.get(), relevant, selectNum);
  reader->queryByNN(query, selectNum, stopRatio * scale);

  for (Instance* x : *query->retSet()) {
    if (!relevant->inRelvList(x)) {
      selected.push_back(x);
      relevant->addRelv(x);
    }
  }
  const int n = static_cast<int>(query->retSet()->size());
  const int explored = query->visitCount;
  // A search that visited nothing found nothing: precision 0 rather than 0/0.
  const double precision = explored > 0 ? static_cast<double>(n) / explored : 0.0;
  if (precision > stopRatio * scale) {
    relevant->getTraverse(explored - n, &selected);
    progress << "|S|=" << relevant->size() << "\n";
    return &selected;
  }
  return removeOutliers(objective, n, explored, precision);
}

std::deque<Instance*>* IndexSelector::removeOutliers(SVMObjective* objective, int n, int explored, double precision) {
  reader->cancelShrink();
  objective->cancelShrink();

  std::deque<Instance*> all;
  relevant->getAll(&all);
  std::deque<Instance*> stay;
  std::vector<Instance*> outliers;
  int active = 0;
  for (Instance* x : all) {
    const double l = objective->loss(x);
    if (l >= 1 + thd) {
      outliers.push_back(x);
    } else {
      stay.push_back(x);
      if (l > 0) ++active;
    }
  }
  progress << "|ret|=" << n << ", |exp|=" << explored << "\n";
  progress << "removed outliers=" << outliers.size() << ", |S|=" << relevant->size() << ", |SV|=" << active << "\n";
  if (outliers.size() < 10 && stopRatio >= precision) return nullptr;

  relevant->reset(stay);
  for (Instance* x : outliers) {
    objective->outlierRemove(x);
    // Nothing holds a dropped instance any more: unpinned, the cache may evict it again, so that
    // pins stay bounded by the relevant list however many outliers a long run drops.
    if (!relevant->inRelvList(x)) query->release(x);
  }
  relevant->getAll(&selected);
  snapshot.reset();
  scale *= 0.1;
  return &selected;
}
