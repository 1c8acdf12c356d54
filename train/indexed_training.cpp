#include "train/indexed_training.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <ostream>
#include <unordered_set>

#include "common/instance_view.h"
#include "solvers/coordinate_step.h"
#include "train/indexed_training_constants.h"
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

using Constants = IndexedTrainingConstants;

// One sweep over the relevant list: a coordinate step on each alpha it visits, the extremes of
// their projected gradients, the alphas to set aside after it (at a bound, the gradient pointing
// outward beyond the bounds of the sweep before) and, over the whole list, the losses it meets.
class Sweep {
 public:
  // Marks (may be null: marks nothing) and the rest borrowed.
  Sweep(SVMObjective* objective, const ShrinkBounds& bounds, LossMarks* marks)
      : objective_(objective), bounds_(bounds), marks_(marks) {}

  void visit(const InstanceView& x) {
    const CoordinateStep step = stepCoordinate(*objective_, x);
    extremes_.add(step.PG);
    // The loss after the step: the model the sweep leaves.
    if (marks_ != nullptr)
      marks_->mark(x.instanceId, objective_->loss(objective_->predict(x), x.label),
                   objective_->getAlpha(x.instanceId) != 0);
    if (bounds_.shrinks(step)) leaving_.push_back(x.instanceId);
  }
  const PassExtremes& extremes() const { return extremes_; }
  const std::vector<int>& leaving() const { return leaving_; }

 private:
  SVMObjective* objective_;
  const ShrinkBounds& bounds_;
  LossMarks* marks_;
  PassExtremes extremes_;
  std::vector<int> leaving_;
};

}  // namespace

IndexedTraining::IndexedTraining(IndexReader* reader, LRUCache<int, Instance*>* cache,
                                 IndexSelector* selector, PinnedBatches* batches,
                                 RelevantListPasses* passes, RelevantList* relevant,
                                 SVMObjective* objective, DataOptimizer* optimizer,
                                 IterationObserver* observer, Limits limits, std::ostream& log)
    : reader_(reader),
      cache_(cache),
      selector_(selector),
      batches_(batches),
      passes_(passes),
      relevant_(relevant),
      objective_(objective),
      optimizer_(optimizer),
      observer_(observer),
      limits_(limits),
      log_(log) {}

int IndexedTraining::run() {
  int iter = 0;
  stopReason_.clear();
  try {
    Status status = train(&iter);
    if (!status.isOk()) stopReason_ = status.message();
  } catch (const std::bad_alloc&) {
    // Half the entries held when memory ran out leaves room for what else grew.
    const int held = cache_->getSize();
    stopReason_ = "memory ran out with " + std::to_string(held) + " instances in the cache; -m " +
                  std::to_string(std::max(batches_->room(), held / 2)) +
                  " would let training go on";
  }
  keepBest();
  return iter;
}

Status IndexedTraining::train(int* iter) {
  for (Phase phase = Phase::kSearch; phase != Phase::kDone;) {
    if (isOuterIteration(phase)) ++*iter;
    Status status = runPhase(phase, *iter, &phase);
    if (!status.isOk()) return status;
  }
  return Status::ok();
}

Status IndexedTraining::runPhase(Phase phase, int iter, Phase* next) {
  *next = Phase::kDone;
  switch (phase) {
    case Phase::kSearch:
      return search(iter, next);
    case Phase::kOptimiseWorkingSet:
      return optimiseWorkingSet(next);
    case Phase::kSolveListBeforeCheck:
      // The model is first brought near the optimum of the whole relevant list, which the
      // rotating working sets only approach, so that the check judges that. Near is enough: a
      // check that finds violators changes the list and the model a great deal, and sweeps to the
      // tolerance before it would be spent for nothing.
      *next = Phase::kCheck;
      return optimizeRelevantList(Constants::kCheckTolerance * limits_.eps);
    case Phase::kCheck:
      return checkPhase(next);
    case Phase::kJoinViolators:
      joinViolators(iter, next);
      return Status::ok();
    case Phase::kSolveJoinedList:
      return optimizeRelevantList(limits_.eps);
    case Phase::kRefineCheckedList:
      return refineRelevantList();
    case Phase::kDone:
      break;
  }
  return Status::ok();
}

Status IndexedTraining::search(int iter, Phase* next) {
  *next = Phase::kDone;
  if (iter >= limits_.outerMaxIter) return Status::ok();
  Status status = selector_->select(objective_, &selection_);
  if (!status.isOk()) return status;
  // A search that brings nothing to optimise ends as well: the next one, from the same snapshot,
  // would find the same.
  if (selection_.ended || (selection_.workingSet != nullptr && selection_.workingSet->empty())) {
    if (limits_.maxChecks > 0) *next = Phase::kSolveListBeforeCheck;
    return Status::ok();
  }
  *next = Phase::kOptimiseWorkingSet;
  return Status::ok();
}

Status IndexedTraining::optimiseWorkingSet(Phase* next) {
  *next = Phase::kDone;
  // An outlier-removal step over a long list has optimised it as it split it.
  if (selection_.workingSet != nullptr) {
    Status status = optimize(*selection_.workingSet);
    if (!status.isOk()) return status;
  }
  // No prediction made under the previous model may reach the next selection.
  objective_->clearPredCache();
  if (!observerStops(observer_)) *next = Phase::kSearch;
  return Status::ok();
}

Status IndexedTraining::checkPhase(Phase* next) {
  const double objectiveBefore = checkedObjective_;
  violatorsFound_.clear();
  Status status = check(&violatorsFound_);
  if (!status.isOk()) return status;
  if (checks_ > 1 && std::fabs(objectiveBefore - checkedObjective_) <
                         Constants::kStallTolerance * limits_.eps * objectiveBefore) {
    log_ << "check " << checks_ << ": the objective moved by less than "
         << 100 * Constants::kStallTolerance * limits_.eps << "% since the check before\n";
    violatorsFound_.clear();
  }
  *next = violatorsFound_.empty() ? Phase::kRefineCheckedList : Phase::kJoinViolators;
  return Status::ok();
}

void IndexedTraining::joinViolators(int iter, Phase* next) {
  for (const InstanceRef& x : violatorsFound_) {
    relevant_->addRelevant(x);
    if (isSetAside(x.instanceId)) setAside_[x.instanceId] = false;
  }
  violatorsFound_.clear();
  if (checks_ == limits_.maxChecks || iter >= limits_.outerMaxIter) {
    *next = Phase::kSolveJoinedList;
    return;
  }
  log_ << "|S|=" << relevant_->size() << "\n";
  *next = observerStops(observer_) ? Phase::kDone : Phase::kSolveListBeforeCheck;
}

Status IndexedTraining::optimize(const std::deque<InstanceRef>& workingSet) {
  return batches_->forEachBatch(workingSet, [&](std::deque<Instance*>& batch) {
    optimizer_->setData(&batch);
    optimizer_->optimize();
  });
}

Status IndexedTraining::refineRelevantList() {
  // No outlier is withdrawn any more: the list stays the one the check judged, and so does its
  // guard against a class written off. No check follows to make up for a list left short of the
  // tolerance, so the budget is larger.
  int sweeps = Constants::kRefineSweeps;
  LossMarks marks(limits_.truncation);
  return sweepRelevantList(limits_.eps, &sweeps, &marks);
}

Status IndexedTraining::optimizeRelevantList(double tolerance) {
  // The concave-convex relaxation of the ramp loss on the list: optimise, withdraw the instances
  // that have become outliers (their loss is flat at the truncation point), until none is left.
  // The sweeps of all rounds share one budget: each sweep of a list larger than the cache reads the
  // whole list back from disk.
  int sweeps = Constants::kMaxSweeps;
  LossMarks marks(limits_.truncation);
  for (int round = 0;; ++round) {
    Status status = sweepRelevantList(tolerance, &sweeps, &marks);
    if (!status.isOk() || round == Constants::kMaxOutlierRounds || sweeps == 0) return status;
    std::deque<InstanceRef> all;
    relevant_->getAll(&all);
    RelevantSplit split;
    if (marks.empty()) {
      status = splitRelevantList(all, &marks, &split);
      if (!status.isOk()) return status;
    } else {
      marks.split(all, &split);
    }
    // Withdrawing outliers moves the model away from the optimum of the list: without the sweeps
    // to return to it, the check would judge a model worse than the one before the withdrawal.
    // After the first round, which withdraws what the list's new members made outliers, a round
    // that finds no more outliers than a check tolerates violators moves the model by less than
    // the solver's tolerance, and is not worth sweeps that read a list larger than the cache again.
    // The outliers then stay in the list, with their dual variables, and the rounds end.
    const bool fewSweepsLeft = sweeps < Constants::kSweepsAfterWithdrawal;
    const bool fewOutliers =
        round > 0 && static_cast<long long>(split.outliers.size()) <=
                         reader_->instanceSize() / Constants::kInstancesPerToleratedViolator;
    if ((fewSweepsLeft || fewOutliers) && !split.outliers.empty()) {
      split.stay = all;
      split.outliers.clear();
    }
    // Instances beyond the margin without a dual variable leave the list when the optimisation
    // ends: they take no part in the model, and a list of them would grow with every check (a later
    // check finds them again should they come back inside the margin). Between its rounds they
    // stay: each withdrawal moves the model, and they are what holds it to them (dropped at every
    // round, many of them come back as violators at the next check).
    if (round + 1 == Constants::kMaxOutlierRounds || split.outliers.empty()) dropIdle(&split);
    relevant_->reset(split.stay);
    if (split.outliers.empty()) return Status::ok();
    // In the same order whatever the cache holds: the weights take the same sums.
    status =
        removeFromModel(split.outliers, batches_, objective_, PinnedBatches::Direction::kForward);
    if (!status.isOk()) return status;
  }
}

void IndexedTraining::dropIdle(RelevantSplit* split) const {
  if (split->idle.empty()) return;
  std::unordered_set<int> idle;
  for (const InstanceRef& x : split->idle) {
    if (x.label != limits_.permanentLabel) idle.insert(x.instanceId);
  }
  std::deque<InstanceRef> kept;
  for (const InstanceRef& x : split->stay) {
    if (idle.count(x.instanceId) == 0) kept.push_back(x);
  }
  split->stay.swap(kept);
}

Status IndexedTraining::splitRelevantList(const std::deque<InstanceRef>& all, LossMarks* marks,
                                          RelevantSplit* split) {
  marks->clear();
  Status status = passes_->pass(
      all, [](int) { return true; },
      [&](const InstanceView& x) {
        marks->mark(x.instanceId, objective_->loss(objective_->predict(x), x.label),
                    objective_->getAlpha(x.instanceId) != 0);
      });
  if (!status.isOk()) return status;
  marks->split(all, split);
  return Status::ok();
}

Status IndexedTraining::sweepRelevantList(double tolerance, int* sweeps, LossMarks* marks) {
  std::deque<InstanceRef> all;
  relevant_->getAll(&all);
  // Block minimisation with shrinking as in coordinate descent: each sweep is one pass of
  // coordinate descent over the list, each alpha stepping as its projected gradient is measured,
  // and sets aside the alphas held at a bound whose gradient points outward beyond the extremes of
  // the sweep before, so that the sweeps that follow visit only the instances whose alphas can
  // still move. Once those fit in one batch they stay in the cache, and the sweeps read nothing.
  // The optimality test is the gap max PG - min PG <= eps over a sweep; once the shrunk sweeps meet
  // it, a sweep of the whole list must meet it too, or the sweeps go on from there.
  //
  // No part of the list is solved to tolerance while the rest stands still: that moves the model
  // away from the rest again, and would make the result depend on what the cache holds.
  while (*sweeps > 0) {
    --*sweeps;
    const bool wholeList = std::none_of(
        all.begin(), all.end(), [&](const InstanceRef& x) { return isSetAside(x.instanceId); });
    Sweep sweep(objective_, bounds_, wholeList ? marks : nullptr);
    marks->clear();
    Status status = passes_->pass(
        all, [&](int id) { return !isSetAside(id); },
        [&](const InstanceView& x) { sweep.visit(x); },
        [&](int id) { objective_->requestAlpha(id); });
    if (!status.isOk()) return status;
    if (sweep.extremes().gap() <= tolerance) {
      if (wholeList) return Status::ok();
      setAside_.clear();
      bounds_.release();
      continue;
    }
    marks->clear();
    for (int id : sweep.leaving()) {
      if (static_cast<std::size_t>(id) >= setAside_.size()) setAside_.resize(id + 1);
      setAside_[id] = true;
    }
    bounds_.tighten(sweep.extremes());
  }
  return Status::ok();
}

Status IndexedTraining::check(std::deque<InstanceRef>* violators) {
  ++checks_;
  const auto start = std::chrono::steady_clock::now();
  const double truncation = 1 + limits_.truncation;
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
  Status scanned = reader_->scan([&](Instance* x) {
    ++instances;
    const double f = objective_->predict(x);
    const double l = objective_->loss(f, x);
    addRampTerms(objective_, x, l, truncation, &lossSum, &zeroSum);
    const int side = objective_->y(x) > 0 ? 1 : 0;
    ++classSize[side];
    if (l >= truncation) ++classBeyond[side];
    const InstanceRef ref = InstanceRef::of(*x);
    if (relevant_->inRelevantList(ref)) return;
    if (0 < l && l < truncation)
      found.push_back(ref);
    else if (l >= truncation)
      beyond[side].push_back(ref);
    else if (l == 0 && objective_->y(x) * f < 1 + Constants::kMarginBand)
      nearMargin.push_back(ref);
  });
  if (!scanned.isOk()) return scanned;
  std::copy(classSize, classSize + 2, counted_);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  checkedObjective_ = 0.5 * objective_->squaredNormW() + lossSum;
  log_ << "check " << checks_ << ": " << instances << " instances, " << found.size()
       << " violators, ramp-loss objective " << checkedObjective_ << ", " << seconds << " s\n";
  best_.offer("the model of check " + std::to_string(checks_), checkedObjective_, zeroSum,
              objective_->weights());
  // The ramp loss lets the relaxation write a whole class off as outliers: on a small list the
  // outlier rounds can withdraw one class's instances until the model misclassifies nearly all of
  // them beyond the truncation point, where no check counts them as violators. A model that puts
  // most of a class there does worse on it than the zero model, so that is never an optimum worth
  // keeping: the class's instances beyond the truncation point join the list as violators.
  bool writtenOff = false;
  for (int side = 0; side < 2; ++side) {
    if (2 * classBeyond[side] <= classSize[side]) continue;
    writtenOff = true;
    log_ << "check " << checks_ << ": the model misclassifies " << classBeyond[side] << " of the "
         << classSize[side] << (side == 1 ? " positive" : " negative")
         << " instances beyond the truncation point; they join the relevant list\n";
    found.insert(found.end(), beyond[side].begin(), beyond[side].end());
  }
  if (writtenOff || static_cast<long long>(found.size()) >
                        instances / Constants::kInstancesPerToleratedViolator) {
    // The instances just beyond the margin join with the violators: the next optimisation moves
    // the boundary, and they are the ones it would turn into violators that only the next check
    // would find.
    found.insert(found.end(), nearMargin.begin(), nearMargin.end());
    violators->swap(found);
  }
  return Status::ok();
}

void IndexedTraining::keepBest() {
  if (best_.empty()) return;
  if (!best_.keeps(objective_->weights())) {
    double modelObjective = 0;
    double zeroObjective = 0;
    Status status = Status::ok();
    try {
      status = measure(&modelObjective, &zeroObjective);
    } catch (const std::bad_alloc&) {
      status = Status::error("memory ran out");
    }
    if (status.isOk()) {
      best_.offer("the model trained last", modelObjective, zeroObjective, objective_->weights());
    } else {
      log_ << "warning: the model trained last cannot be measured, the best one checked is kept: "
           << status.message() << "\n";
    }
  }
  log_ << best_.restore(&objective_->weights()) << "\n";
  objective_->clearPredCache();
}

Status IndexedTraining::measure(double* modelObjective, double* zeroObjective) {
  const double truncation = 1 + limits_.truncation;
  double lossSum = 0;
  *zeroObjective = 0;
  Status scanned = reader_->scan([&](Instance* x) {
    addRampTerms(objective_, x, objective_->loss(objective_->predict(x), x), truncation, &lossSum,
                 zeroObjective);
  });
  *modelObjective = 0.5 * objective_->squaredNormW() + lossSum;
  return scanned;
}

}  // namespace forest
