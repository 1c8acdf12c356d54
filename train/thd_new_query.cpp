/*
 * Scores each instance the index search offers and decides at once whether to collect it, drop it
 * from the search or pass over it. init must run before every search and again after the model
 * changes, because the norm of the weights is taken there once.
 */
#include "train/thd_new_query.h"

#include <algorithm>
#include <cmath>

namespace forest {

ThdNewQuery::ThdNewQuery(int visitLimit, double truncation)
    : visitLimit_(visitLimit), truncation_(truncation) {}

void ThdNewQuery::init(SVMObjective* objective, const WeightSnapshot* weights,
                       RelevantList* relevant, int selectNum) {
  nnDist_ = 1e300;
  visitCount = 0;
  done_ = false;
  found_.clear();
  weights_ = weights;
  relevant_ = relevant;
  selectNum_ = selectNum;
  objective_ = objective;
  wNorm_ = std::sqrt(objective_->squaredNormW());
}

double ThdNewQuery::queryFunc(Instance* x, bool& remove) {
  const double f = objective_->predict(x);
  const double g = *x->features * *weights_;
  const double distance = angle(x, f);
  done_ = visit(x, f, g, remove);
  return distance;
}

// Squaring the cosine ranks both sides of the boundary alike: a cosine of 0.5 or -0.5 gives
// acos(-0.25), about 1.82.
double ThdNewQuery::angle(Instance* x, double f) const {
  const double xNorm = std::sqrt(x->features->squaredNorm());
  const double c = f / xNorm / wNorm_;
  // Rounding can push the squared cosine past 1; the angle stays within [pi/2, pi].
  return std::acos(-std::min(c * c, 1.0));
}

bool ThdNewQuery::visit(Instance* x, double f, double g, bool& remove) {
  ++visitCount;
  const double a = objective_->loss(f, x);
  const double b = objective_->loss(g, x);
  const InstanceRef ref = InstanceRef::of(*x);
  const bool known = relevant_->inRelevantList(ref);
  // With truncation 0.5, a snapshot loss of 1.2 keeps a violator and 1.5 makes it an outlier. An
  // unknown instance that is neither violator nor outlier leaves remove as the caller passed it.
  if (a > 0 && b < 1 + truncation_) {
    if (known) {
      remove = true;
    } else {
      found_.push_back(ref);
    }
  } else if (known || b >= 1 + truncation_) {
    remove = true;
  }
  return visitCount > visitLimit_ || static_cast<int>(found_.size()) >= selectNum_;
}

}  // namespace forest
