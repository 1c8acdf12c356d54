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
  explicit OwnInstances(std::deque<Instance*>& items_) : items(items_) {}
  int size() const { return static_cast<int>(items.size()); }
  InstanceView view(int s) const { return InstanceView::of(*items[s]); }
  void swap(int s, int t) { std::swap(items[s], items[t]); }
  void shuffleFront(int count, RandomGenerator& random) {
    forest::shuffleFront(items, count, count, random);
  }
  // Their storage is scattered; nothing is asked for ahead.
  void requestRecord(int) const {}
  void requestFeatures(int, CDSolvable&) const {}

 private:
  std::deque<Instance*>& items;
};

// A working set of instances of one array, by position.
class ArrayStretch {
 public:
  ArrayStretch(const InstanceArray& array_, std::vector<int>& positions_)
      : array(array_), positions(positions_) {}
  int size() const { return static_cast<int>(positions.size()); }
  InstanceView view(int s) const { return array.view(positions[s]); }
  void swap(int s, int t) { std::swap(positions[s], positions[t]); }
  void shuffleFront(int count, RandomGenerator& random) {
    forest::shuffleFront(positions, count, count, random);
  }
  void requestRecord(int s) const { array.requestRecord(positions[s]); }
  // Reads the record asked for before; the alpha is asked for with the features.
  void requestFeatures(int s, CDSolvable& objective) const {
    array.requestFeatures(positions[s]);
    objective.requestAlpha(positions[s]);
  }

 private:
  const InstanceArray& array;
  std::vector<int>& positions;
};

}  // namespace

CoordinateDescent::CoordinateDescent(CDSolvable* objective_, const SolverOptions& options,
                                     RandomGenerator& random_, std::ostream& progress_,
                                     IterationObserver* observer_)
    : objective(objective_),
      maxIter(options.maxIter),
      eps(options.tolerance),
      untilConverged(options.untilConverged),
      random(random_),
      progress(progress_),
      observer(observer_) {}

int CoordinateDescent::optimize() {
  if (array != nullptr) return passes(ArrayStretch(*array, *positions));
  return passes(OwnInstances(*data));
}

template <typename WorkingSet>
int CoordinateDescent::passes(WorkingSet set) {
  const int n = set.size();
  int activeSize = n;
  int iter = 0;
  ShrinkBounds bounds;

  while (iter < maxIter) {
    PassExtremes pass;

    set.shuffleFront(activeSize, random);

    for (int s = 0; s < activeSize; ++s) {
      // A shrink below moves the last active instance to s, so what was asked for may come a
      // visit late or not at all: that costs time, never a result.
      if (s + kRecordAhead < activeSize) set.requestRecord(s + kRecordAhead);
      if (s + kFeaturesAhead < activeSize) set.requestFeatures(s + kFeaturesAhead, *objective);
      const CoordinateStep step = stepCoordinate(*objective, set.view(s));
      pass.add(step.PG);
      if (bounds.shrinks(step)) {
        --activeSize;
        set.swap(s, activeSize);
        --s;
      }
    }

    if (printInfo && iter % 10 == 0) progress << '.';
    gap = pass.gap();
    ++iter;

    if (gap <= eps) {
      if (activeSize == n) {
        if (untilConverged && printInfo) progress << '*';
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
    if (observerStops(observer)) return iter;
  }
  return iter;
}

}  // namespace forest
