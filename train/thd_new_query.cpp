#include "train/thd_new_query.h"

#include <algorithm>
#include <cmath>

namespace forest {

ThdNewQuery::ThdNewQuery(int visitLimit, double truncation)
    : visitLimit(visitLimit), truncation(truncation) {}

void ThdNewQuery::init(SVMObjective* objective, const WeightSnapshot* weights,
                       RelevantList* relevant, int selectNum) {
  nnDist = 1e300;
  visitCount = 0;
  done = false;
  found.clear();
  this->weights = weights;
  this->relevant = relevant;
  this->selectNum = selectNum;
  this->objective = objective;
  wNorm = std::sqrt(this->objective->squaredNormW());
}

double ThdNewQuery::queryFunc(Instance* x, bool& remove) {
  const double f = objective->predict(x);
  const double g = *x->features * *weights;
  const double distance = angle(x, f);
  done = visit(x, f, g, remove);
  return distance;
}

double ThdNewQuery::angle(Instance* x, double f) const {
  const double xNorm = std::sqrt(x->features->squaredNorm());
  const double c = f / xNorm / wNorm;
  // Rounding can push the squared cosine past 1; the angle stays within [pi/2, pi].
  return std::acos(-std::min(c * c, 1.0));
}

bool ThdNewQuery::visit(Instance* x, double f, double g, bool& remove) {
  ++visitCount;
  const double a = objective->loss(f, x);
  const double b = objective->loss(g, x);
  const InstanceRef ref = InstanceRef::of(*x);
  const bool known = relevant->inRelevantList(ref);
  if (a > 0 && b < 1 + truncation) {
    if (known) {
      remove = true;
    } else {
      found.push_back(ref);
    }
  } else if (known || b >= 1 + truncation) {
    remove = true;
  }
  return visitCount > visitLimit || static_cast<int>(found.size()) >= selectNum;
}

}  // namespace forest
