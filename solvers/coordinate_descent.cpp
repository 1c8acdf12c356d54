#include "solvers/coordinate_descent.h"

#include <utility>

#include "solvers/coordinate_step.h"

namespace forest {

namespace {

// How many visits ahead an instance of an array is asked for, its record first and its features
// and alpha later: enough for the memory to answer while the visits in between compute, few enough
// that the lines are still in cache when their visit comes.
constexpr int kFeaturesAhead = 8;
constexpr int kRecordAhead = 2 * kFeaturesAhead;

// A working set of instances of their own.
class OwnInstances {
 public:
  explicit OwnInstances(std::deque<Instance*>& items) : items_(items) {}
  int size() const { return static_cast<int>(items_.size()); }
  InstanceView view(int s) const { return InstanceView::of(*items_[s]); }
  void swap(int s, int t) { std::swap(items_[s], items_[t]); }
  void shuffleFront(int count, RandomGenerator& random) {
    forest::shuffleFront(items_, count, count, random);
  }
  // Their storage is scattered; nothing is asked for ahead.
  void requestRecord(int) const {}
  void requestFeatures(int, CDSolvable&) const {}

 private:
  std::deque<Instance*>& items_;
};

// A working set of instances of one array, by position.
class ArrayStretch {
 public:
  ArrayStretch(const InstanceArray& array, std::vector<int>& positions)
      : array_(array), positions_(positions) {}
  int size() const { return static_cast<int>(positions_.size()); }
  InstanceView view(int s) const { return array_.view(positions_[s]); }
  void swap(int s, int t) { std::swap(positions_[s], positions_[t]); }
  void shuffleFront(int count, RandomGenerator& random) {
    forest::shuffleFront(positions_, count, count, random);
  }
  void requestRecord(int s) const { array_.requestRecord(positions_[s]); }
  // Reads the record asked for before; the alpha is asked for with the features.
  void requestFeatures(int s, CDSolvable& objective) const {
    array_.requestFeatures(positions_[s]);
    objective.requestAlpha(positions_[s]);
  }

 private:
  const InstanceArray& array_;
  std::vector<int>& positions_;
};

}  // namespace

CoordinateDescent::CoordinateDescent(CDSolvable* objective, const SolverOptions& options,
                                     RandomGenerator& random, std::ostream& progress,
                                     IterationObserver* observer)
    : objective_(objective),
      maxIter_(options.maxIter),
      eps_(options.tolerance),
      untilConverged_(options.untilConverged),
      random_(random),
      progress_(progress),
      observer_(observer) {}

int CoordinateDescent::optimize() {
  if (array_ != nullptr) return passes(ArrayStretch(*array_, *positions_));
  return passes(OwnInstances(*data_));
}

template <typename WorkingSet>
int CoordinateDescent::passes(WorkingSet set) {
  const int n = set.size();
  int activeSize = n;
  int iter = 0;
  ShrinkBounds bounds;

  while (iter < maxIter_) {
    PassExtremes pass;

    set.shuffleFront(activeSize, random_);

    for (int s = 0; s < activeSize; ++s) {
      // A shrink below moves the last active instance to s, so what was asked for may come a
      // visit late or not at all: that costs time, never a result.
      if (s + kRecordAhead < activeSize) set.requestRecord(s + kRecordAhead);
      if (s + kFeaturesAhead < activeSize) set.requestFeatures(s + kFeaturesAhead, *objective_);
      const CoordinateStep step = stepCoordinate(*objective_, set.view(s));
      pass.add(step.PG);
      if (bounds.shrinks(step)) {
        --activeSize;
        set.swap(s, activeSize);
        --s;
      }
    }

    if (printInfo_ && iter % 10 == 0) progress_ << '.';
    gap_ = pass.gap();
    ++iter;

    if (gap_ <= eps_) {
      if (activeSize == n) {
        if (untilConverged_ && printInfo_) progress_ << '*';
        return iter;
      }
      // The shrunk alphas were not checked in this pass: bring them all back, so that the next
      // pass checks the whole set. Without this, one shrink would keep the call from ever
      // converging and it would always run to the pass limit.
      activeSize = n;
      bounds.release();
    } else {
      bounds.tighten(pass);
    }
    if (observerStops(observer_)) return iter;
  }
  return iter;
}

}  // namespace forest
