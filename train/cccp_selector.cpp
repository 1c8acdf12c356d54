#include "train/cccp_selector.h"

#include <cstdint>
#include <ostream>

#include "model/model.h"

namespace forest {

CCCPSelector::CCCPSelector(std::deque<Instance*>* candidates, double threshold, int minChange,
                           std::ostream& statistics)
    : candidates_(candidates),
      threshold_(threshold),
      minChange_(minChange),
      statistics_(statistics) {}

std::deque<Instance*>* CCCPSelector::select(SVMObjective* objective) {
  selected_.clear();
  outliers_.clear();
  SVM* model = objective->getModel();

  // One loss evaluation per candidate serves both the split and the cost-weighted statistics.
  const double truncation = 1.0 + threshold_;
  int active = 0;
  double lossSum = 0.0;
  double errorSum = 0.0;
  double costSum = 0.0;
  for (Instance* x : *candidates_) {
    double l = objective->loss(x);
    double c = objective->getC(x);
    if (l < truncation) {
      selected_.push_back(x);
      if (l > 0) ++active;
      lossSum += c * l;
    } else {  // also a NaN loss
      outliers_.push_back(x);
      lossSum += c * truncation;
    }
    if (l >= 1) errorSum += c;  // on the wrong side of the boundary, or on it
    costSum += c;
  }
  int outlierSVs = 0;
  for (Instance* x : outliers_) outlierSVs += model->isSV(x) ? 1 : 0;

  const double rampObjective = 0.5 * objective->squaredNormW() + lossSum;
  statistics_ << "|out|= " << outliers_.size() << ", |SV|=" << active << ", obj=" << rampObjective
              << ", 0/1 error=" << errorSum / costSum << "\n";
  reason_ = watch_.observe(outliers_, rampObjective);
  if (!reason_.empty()) return nullptr;

  // A working set that shrank counts as a huge growth, so it never ends the loop.
  uint64_t growth = static_cast<uint64_t>(static_cast<int64_t>(selected_.size()) - lastSize_);
  if (static_cast<double>(minChange_) > static_cast<double>(growth) && minChange_ > outlierSVs) {
    return nullptr;
  }
  for (Instance* x : outliers_) {
    if (model->isSV(x)) model->outlierRemove(x);
  }
  lastSize_ = static_cast<int>(selected_.size());
  return &selected_;
}

}  // namespace forest
