#include "train/indexed_training.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <ostream>
#include <unordered_set>

#include "common/instance_view.h"
#include "train/relevant_outliers.h"

namespace forest {

namespace {

// Adds x's cost times its loss l truncated at truncation to *lossSum, and the same at the zero
// model (decision value 0) to *zeroSum.
void addRampTerms(SVMObjective* objective, Instance* x, double l, double truncation,
                  double* lossSum, double* zeroSum) {
  const double c = objective->getC(x);
  *lossSum += c * std::min(l, truncation);
  *zeroSum += c * std::min(objective->loss(0.0, x), truncation);
}

}  // namespace

IndexedTraining::IndexedTraining(IndexReader* reader, LRUCache<int, Instance*>* cache,
                                 IndexSelector* selector, PinnedBatches* batches,
                                 RelevantList* relevant, SVMObjective* objective,
                                 DataOptimizer* optimizer, IterationObserver* observer,
                                 Limits limits, std::ostream& log)
    : reader(reader),
      cache(cache),
      selector(selector),
      batches(batches),
      relevant(relevant),
      objective(objective),
      optimizer(optimizer),
      observer(observer),
      limits(limits),
      log(log) {}

int IndexedTraining::run() {
  int iter = 0;
  stopReason.clear();
  try {
    Status status = train(&iter);
    if (!status.isOk()) stopReason = status.message();
  } catch (const std::bad_alloc&) {
    // Half the entries held when memory ran out leaves room for what else grew.
    const int held = cache->getSize();
    stopReason = "memory ran out with " + std::to_string(held) + " instances in the cache; -m " +
                 std::to_string(std::max(batches->room(), held / 2)) + " would let training go on";
  }
  keepBest();
  return iter;
}

Status IndexedTraining::train(int* iter) {
  std::deque<InstanceRef> joined;
  while (*iter < limits.outerMaxIter) {
    IndexSelector::Selection selection;
    Status status = selector->select(objective, &selection);
    if (!status.isOk()) return status;
    const std::deque<InstanceRef>* workingSet = selection.workingSet;
    // A search that brings nothing to optimise ends as well: the next one, from the same snapshot,
    // would find the same.
    if (selection.ended || (workingSet != nullptr && workingSet->empty())) {
      if (limits.maxChecks == 0) return Status::ok();
      // The search has ended: the model is first brought near the optimum of the whole relevant
      // list, which the rotating working sets only approach, so that the check judges that. Near
      // is enough for the check: one that finds violators changes the list and the model a great
      // deal, and the sweeps to the tolerance before it were spent for nothing (on noisy data the
      // gap falls by ~12% a sweep, and each sweep reads the list back). Only the list a check
      // passes is solved to the tolerance.
      ++*iter;
      status = optimizeRelevantList(kCheckTolerance * limits.eps);
      if (!status.isOk()) return status;
      joined.clear();
      status = check(&joined);
      if (!status.isOk()) return status;
      if (joined.empty()) return refineRelevantList();
      for (const InstanceRef& x : joined) relevant->addRelevant(x);
      if (checks == limits.maxChecks) {
        // No check is left to judge a further search: the violators are trained on, and that ends
        // it.
        ++*iter;
        return optimizeRelevantList(limits.eps);
      }
      // The search goes on after one optimisation of the whole list with the violators.
      joined.clear();
      relevant->getAll(&joined);
      workingSet = &joined;
    }
    ++*iter;
    // An outlier-removal step over a long list has optimised it as it split it.
    if (workingSet != nullptr) {
      status = optimize(*workingSet);
      if (!status.isOk()) return status;
    }
    // No prediction made under the previous model may reach the next selection.
    objective->clearPredCache();
    if (observerStops(observer)) return Status::ok();
  }
  return Status::ok();
}

Status IndexedTraining::optimize(const std::deque<InstanceRef>& workingSet) {
  return batches->forEachBatch(workingSet, [&](std::deque<Instance*>& batch) {
    optimizer->setData(&batch);
    optimizer->optimize();
  });
}

Status IndexedTraining::refineRelevantList() {
  // No outlier is withdrawn any more: the list stays the one the check judged, and so does its
  // guard against a class written off.
  int sweeps = kMaxSweeps;
  LossMarks marks(limits.truncation);
  return sweepRelevantList(limits.eps, &sweeps, &marks);
}

Status IndexedTraining::optimizeRelevantList(double tolerance) {
  // The concave-convex relaxation of the ramp loss on the list: optimise, withdraw the instances
  // that have become outliers (their loss is flat at the truncation point), until none is left.
  // The sweeps of all rounds share one budget: each sweep of a list larger than the cache reads the
  // whole list back from disk.
  int sweeps = kMaxSweeps;
  LossMarks marks(limits.truncation);
  for (int round = 0;; ++round) {
    Status status = sweepRelevantList(tolerance, &sweeps, &marks);
    if (!status.isOk() || round == kMaxOutlierRounds || sweeps == 0) return status;
    std::deque<InstanceRef> all;
    relevant->getAll(&all);
    RelevantSplit split;
    if (marks.empty()) {
      status = splitOutliers(all, batches, objective, &marks, &split);
      if (!status.isOk()) return status;
    } else {
      marks.split(all, &split);
    }
    // Instances beyond the margin without a dual variable leave the list too: they take no part in
    // the model, and a list of them would grow with every check (a later check finds them again
    // should they come back inside the margin).
    dropIdle(&split);
    relevant->reset(split.stay);
    if (split.outliers.empty()) return Status::ok();
    status = removeFromModel(split.outliers, batches, objective);
    if (!status.isOk()) return status;
  }
}

void IndexedTraining::dropIdle(RelevantSplit* split) const {
  if (split->idle.empty()) return;
  std::unordered_set<int> idle;
  for (const InstanceRef& x : split->idle) {
    if (x.label != limits.permanentLabel) idle.insert(x.instanceId);
  }
  std::deque<InstanceRef> kept;
  for (const InstanceRef& x : split->stay) {
    if (idle.count(x.instanceId) == 0) kept.push_back(x);
  }
  split->stay.swap(kept);
}

Status IndexedTraining::sweepRelevantList(double tolerance, int* sweeps, LossMarks* marks) {
  std::deque<InstanceRef> all;
  relevant->getAll(&all);
  // Block minimisation over the batches, with shrinking as in coordinate descent: a sweep measures
  // each projected gradient as its batch begins, and sets aside the alphas held at a bound whose
  // gradient points outward beyond the extremes of the sweep before, so that the next sweep reads
  // back only the instances whose alphas can still move. Those are far fewer than the list (a
  // sweep of the whole list reads it back from disk), and once they fit in one batch they are
  // optimised in memory. The optimality test is the gap max PG - min PG <= eps over a sweep; once
  // the shrunk sweeps meet it, a sweep of the whole list must meet it too, or the sweeps go on
  // from there. Each sweep takes one from *sweeps, and none is made at 0.
  //
  // A sweep of more than one batch is one pass of coordinate descent over the list in the batches'
  // order: each alpha steps as its gradient is measured. Solving each batch to tolerance while the
  // others stand still moves the model away from them again, so the extra passes bought no
  // convergence per sweep on the synthetic sets, only time. A sweep of one batch (in memory) hands
  // it to the optimizer, which solves it to tolerance.
  //
  // The gap of a multi-batch sweep falls geometrically, by ~12% a sweep on the noisy synthetic
  // set. Once it is below kGivingUpGap times -e, the sweeps stop when that rate, measured over the
  // last two sweeps (passes alternate direction, and the gaps with them), would not reach the
  // tolerance within the budget left: the budget is then given up as spent.
  std::deque<InstanceRef> active = all;
  double upperBound = std::numeric_limits<double>::infinity();
  double lowerBound = -std::numeric_limits<double>::infinity();
  // The gaps of the two sweeps before, since the active set was last reset to the whole list.
  double gapsBefore[2] = {std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::infinity()};
  while (*sweeps > 0) {
    --*sweeps;
    double PGmax = -std::numeric_limits<double>::infinity();
    double PGmin = std::numeric_limits<double>::infinity();
    std::deque<InstanceRef> kept;
    const bool stepInPlace = active.size() > static_cast<std::size_t>(batches->room());
    const bool wholeList = active.size() == all.size();
    marks->clear();
    Status status = batches->forEachBatch(active, [&](std::deque<Instance*>& batch) {
      for (Instance* x : batch) {
        const InstanceView view = InstanceView::of(*x);
        const double G = objective->dualGradient(view);
        const double PG = objective->projGrad(view, G);
        // Comparisons rather than max/min, so that a NaN PG moves neither extreme.
        if (PG > PGmax) PGmax = PG;
        if (PG < PGmin) PGmin = PG;
        if (stepInPlace && std::fabs(PG) > 1e-12) objective->updateCoordinate(view, PG);
        if (stepInPlace && wholeList) marks->mark(objective, x);
        if (PG == 0 && (G > upperBound || G < lowerBound)) continue;
        kept.push_back(InstanceRef::of(*x));
      }
      if (stepInPlace) return;
      optimizer->setData(&batch);
      optimizer->optimize();
    });
    if (!status.isOk()) return status;
    const double gap = PGmax - PGmin;
    if (gap <= tolerance) {
      if (wholeList) return Status::ok();
      active = all;
      upperBound = std::numeric_limits<double>::infinity();
      lowerBound = -std::numeric_limits<double>::infinity();
      gapsBefore[0] = gapsBefore[1] = std::numeric_limits<double>::infinity();
      continue;
    }
    marks->clear();
    if (stepInPlace && gap <= kGivingUpGap * limits.eps &&
        !reachesTolerance(gap, gapsBefore[0], tolerance, *sweeps)) {
      *sweeps = 0;
      return Status::ok();
    }
    gapsBefore[0] = gapsBefore[1];
    gapsBefore[1] = gap;
    active.swap(kept);
    upperBound = PGmax > 0 ? PGmax : std::numeric_limits<double>::infinity();
    lowerBound = PGmin < 0 ? PGmin : -std::numeric_limits<double>::infinity();
  }
  return Status::ok();
}

bool IndexedTraining::reachesTolerance(double gap, double gapTwoBefore, double tolerance,
                                       int sweeps) {
  if (gap >= gapTwoBefore) return false;
  if (std::isinf(gapTwoBefore)) return true;
  const double ratePerSweep = std::sqrt(gap / gapTwoBefore);
  return std::log(tolerance / gap) / std::log(ratePerSweep) <= sweeps;
}

Status IndexedTraining::check(std::deque<InstanceRef>* violators) {
  ++checks;
  const auto start = std::chrono::steady_clock::now();
  const double truncation = 1 + limits.truncation;
  long long instances = 0;
  double lossSum = 0;
  double zeroSum = 0;
  std::deque<InstanceRef> found;
  std::deque<InstanceRef> nearMargin;
  // By class (index 0: y = -1, 1: y = +1): its instances, and those beyond the truncation point
  // outside the list.
  long long classSize[2] = {0, 0};
  long long classBeyond[2] = {0, 0};
  std::deque<InstanceRef> beyond[2];
  const Status scanned = reader->scan([&](Instance* x) {
    ++instances;
    const double f = objective->predict(x);
    const double l = objective->loss(f, x);
    addRampTerms(objective, x, l, truncation, &lossSum, &zeroSum);
    const int side = objective->y(x) > 0 ? 1 : 0;
    ++classSize[side];
    if (l >= truncation) ++classBeyond[side];
    const InstanceRef ref = InstanceRef::of(*x);
    if (relevant->inRelevantList(ref)) return;
    if (0 < l && l < truncation)
      found.push_back(ref);
    else if (l >= truncation)
      beyond[side].push_back(ref);
    else if (l == 0 && objective->y(x) * f < 1 + kMarginBand)
      nearMargin.push_back(ref);
  });
  if (!scanned.isOk()) return scanned;
  std::copy(classSize, classSize + 2, counted);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  log << "check " << checks << ": " << instances << " instances, " << found.size()
      << " violators, ramp-loss objective " << 0.5 * objective->squaredNormW() + lossSum << ", "
      << seconds << " s\n";
  best.offer("the model of check " + std::to_string(checks),
             0.5 * objective->squaredNormW() + lossSum, zeroSum, objective->weights());
  // The ramp loss lets the relaxation write a whole class off as outliers: on a small list the
  // outlier rounds can withdraw one class's instances until the model misclassifies nearly all of
  // them beyond the truncation point, where no check counts them as violators. A model that puts
  // most of a class there does worse on it than the zero model, so that is never an optimum worth
  // keeping: the class's instances beyond the truncation point join the list as violators.
  bool writtenOff = false;
  for (int side = 0; side < 2; ++side) {
    if (2 * classBeyond[side] <= classSize[side]) continue;
    writtenOff = true;
    log << "check " << checks << ": the model misclassifies " << classBeyond[side] << " of the "
        << classSize[side] << (side == 1 ? " positive" : " negative")
        << " instances beyond the truncation point; they join the relevant list\n";
    found.insert(found.end(), beyond[side].begin(), beyond[side].end());
  }
  if (writtenOff || static_cast<long long>(found.size()) > instances / 1000) {
    // The instances just beyond the margin join with the violators: the next optimisation moves
    // the boundary, and they are the ones it would turn into violators that only the next check
    // would find.
    found.insert(found.end(), nearMargin.begin(), nearMargin.end());
    violators->swap(found);
  }
  return Status::ok();
}

void IndexedTraining::keepBest() {
  if (best.empty()) return;
  if (!best.keeps(objective->weights())) {
    double modelObjective = 0;
    double zeroObjective = 0;
    Status status = Status::ok();
    try {
      status = measure(&modelObjective, &zeroObjective);
    } catch (const std::bad_alloc&) {
      status = Status::error("memory ran out");
    }
    if (status.isOk()) {
      best.offer("the model trained last", modelObjective, zeroObjective, objective->weights());
    } else {
      log << "warning: the model trained last cannot be measured, the best one checked is kept: "
          << status.message() << "\n";
    }
  }
  log << best.restore(&objective->weights()) << "\n";
  objective->clearPredCache();
}

Status IndexedTraining::measure(double* modelObjective, double* zeroObjective) {
  const double truncation = 1 + limits.truncation;
  double lossSum = 0;
  *zeroObjective = 0;
  const Status scanned = reader->scan([&](Instance* x) {
    addRampTerms(objective, x, objective->loss(objective->predict(x), x), truncation, &lossSum,
                 zeroObjective);
  });
  *modelObjective = 0.5 * objective->squaredNormW() + lossSum;
  return scanned;
}

}  // namespace forest
