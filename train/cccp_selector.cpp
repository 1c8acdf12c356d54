#include "train/cccp_selector.h"

#include <cstdint>
#include <ostream>

#include "model/model.h"

namespace forest {

CCCPSelector::CCCPSelector(std::deque<Instance*>* candidates_, double threshold_, int minChange_,
                           std::ostream& statistics_)
    : candidates(candidates_),
      threshold(threshold_),
      minChange(minChange_),
      statistics(statistics_) {}

std::deque<Instance*>* CCCPSelector::select(SVMObjective* objective) {
  selected.clear();
  outliers.clear();
  SVM* model = objective->getModel();

  // One loss evaluation per candidate serves both the split and the cost-weighted statistics.
  const double truncation = 1.0 + threshold;
  int active = 0;
  double lossSum = 0.0;
  double errorSum = 0.0;
  double costSum = 0.0;
  for (Instance* x : *candidates) {
    double l = objective->loss(x);
    double c = objective->getC(x);
    if (l < truncation) {
      selected.push_back(x);
      if (l > 0) ++active;
      lossSum += c * l;
    } else {  // also a NaN loss
      outliers.push_back(x);
      lossSum += c * truncation;
    }
    if (l >= 1) errorSum += c;  // on the wrong side of the boundary, or on it
    costSum += c;
  }
  int outlierSVs = 0;
  for (Instance* x : outliers) outlierSVs += model->isSV(x) ? 1 : 0;

  const double rampObjective = 0.5 * objective->squaredNormW() + lossSum;
  statistics << "|out|= " << outliers.size() << ", |SV|=" << active << ", obj=" << rampObjective
             << ", 0/1 error=" << errorSum / costSum << "\n";
  reason = watch.observe(outliers, rampObjective);
  if (!reason.empty()) return nullptr;

  // A working set that shrank counts as a huge growth, so it never ends the loop.
  uint64_t growth = static_cast<uint64_t>(static_cast<int64_t>(selected.size()) - lastSize);
  if (static_cast<double>(minChange) > static_cast<double>(growth) && minChange > outlierSVs) {
    return nullptr;
  }
  for (Instance* x : outliers) {
    if (model->isSV(x)) model->outlierRemove(x);
  }
  lastSize = static_cast<int>(selected.size());
  return &selected;
}

}  // namespace forest
