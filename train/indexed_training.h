#pragma once

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "index/index_reader.h"
#include "index/lru_cache.h"
#include "solvers/coordinate_step.h"
#include "solvers/iteration_observer.h"
#include "solvers/objective.h"
#include "solvers/optimizer.h"
#include "train/best_checked_model.h"
#include "train/index_selector.h"
#include "train/pinned_batches.h"
#include "train/relevant_list.h"
#include "train/relevant_list_passes.h"
#include "train/relevant_outliers.h"

namespace forest {

// The main loop of indexed training after the bootstrap, in phases:
//   search and optimise: search the index for a working set (the index selector) and optimise the
//     model on it batch by batch, until the search ends or hands the gathering over because it no
//     longer pays;
//   solve the list before a check: optimise the model on the whole relevant list to
//     kCheckTolerance times the solver's tolerance, withdrawing its outliers;
//   check: read every instance of the index once, sequentially, for margin violators outside the
//     list;
//   join violators: when the check found more than its tolerance and its objective still fell, the
//     violators join the list and the list is solved again before the next check, at most
//     maxChecks checks in all.
// The list a check passes is refined to the solver's tolerance before training ends.
//
// Every optimisation of the whole list takes the same path through the loss whether the list fits
// the cache or not: one pass of coordinate steps per sweep, in an order that depends on the list
// alone (RelevantListPasses), so that a larger cache only makes the sweeps quicker.
//
// A check ends training when it finds at most one violator outside the relevant list per
// kInstancesPerToleratedViolator instances, or when the whole-data ramp objective moved by less
// than kStallTolerance times -e of its value since the check before: the violators that keep
// coming then no longer move the model (see IndexedTrainingConstants).
//
// Each check offers its model to a BestCheckedModel; when training ends, the model trained after
// the last check is measured in one more pass over the index (unless it is still the kept one),
// and the run keeps the one of the lowest whole-data ramp-loss objective, or the zero model.
//
// Training never ends without its model: when an instance cannot be read back, a block file
// cannot be used, or memory runs out, the loop stops, keeps the model trained so far and records
// why (stoppedEarlyBy), for the caller to report: a stop forced by an error is not a line of the
// log.
class IndexedTraining {
 public:
  struct Limits {
    int outerMaxIter;   // -I
    int maxChecks;      // -V
    double truncation;  // -T: losses are truncated at 1 + truncation
    double eps;         // -e: the solver's tolerance on the projected gradients
    // -l in imbalanced training (-U): instances of this class stay in the relevant list.
    std::optional<int> permanentLabel;
  };

  // Borrows everything given; the optimizer is bound to objective, which is bound to the model;
  // passes go over the relevant list (through batches). The observer (may be null) hears of every
  // outer iteration and may stop training.
  IndexedTraining(IndexReader* reader, LRUCache<int, Instance*>* cache, IndexSelector* selector,
                  PinnedBatches* batches, RelevantListPasses* passes, RelevantList* relevant,
                  SVMObjective* objective, DataOptimizer* optimizer, IterationObserver* observer,
                  Limits limits, std::ostream& log);
  IndexedTraining(const IndexedTraining&) = delete;
  IndexedTraining& operator=(const IndexedTraining&) = delete;

  // Trains until the search ends and a check finds no more than the tolerance or a stalled
  // objective, or the limits are reached, or the observer stops it. Returns the number of outer
  // iterations (inner optimisations of a working set). Writes one line per check to the log:
  //   "check K: N instances, V violators, ramp-loss objective O, S s".
  int run();

  // The number of whole-data checks made.
  int checksMade() const { return checks_; }
  // The instances of the index, and those of the trained class, as the last check counted them
  // (0 before a check).
  long long instancesCounted() const { return counted_[0] + counted_[1]; }
  long long positivesCounted() const { return counted_[1]; }

  // Why the last run stopped before its end (the error that forced the stop); empty when it ran to
  // its end.
  const std::string& stoppedEarlyBy() const { return stopReason_; }

 private:
  // The phases of the loop (see the class comment). The phases that optimise a working set or the
  // whole list are the outer iterations.
  enum class Phase {
    kSearch,                // select the next working set, or end the search
    kOptimiseWorkingSet,    // optimise the selected working set
    kSolveListBeforeCheck,  // the whole list to kCheckTolerance x -e
    kCheck,                 // one whole-data check
    kJoinViolators,         // the check's violators join the list
    kSolveJoinedList,       // no check is left to judge: the list with them to -e, and the end
    kRefineCheckedList,     // the list the check passed to -e, and the end
    kDone,
  };
  static bool isOuterIteration(Phase phase) {
    return phase == Phase::kOptimiseWorkingSet || phase == Phase::kSolveListBeforeCheck ||
           phase == Phase::kSolveJoinedList;
  }
  // The loop of run; *iter counts the outer iterations.
  Status train(int* iter);
  // Runs phase and sets *next to the one after it; iter is the outer iterations so far.
  Status runPhase(Phase phase, int iter, Phase* next);
  // The phases that decide where the loop goes: the search selects a working set or ends (at the
  // iteration limit, or into the checks); a working set optimised leads to the next search unless
  // the observer stops; a check leads to the refinement or to its violators joining the list,
  // after which the list is solved again before the next check, or for the last time.
  Status search(int iter, Phase* next);
  Status optimiseWorkingSet(Phase* next);
  Status checkPhase(Phase* next);
  void joinViolators(int iter, Phase* next);
  // The inner optimisation of one working set, batch by batch with the alphas kept.
  Status optimize(const std::deque<InstanceRef>& workingSet);
  // The whole relevant list optimised to the given tolerance on the projected gradients, its
  // outliers withdrawn, until none is left, or after the first round no more than a check
  // tolerates violators (at most kMaxOutlierRounds withdrawals and kMaxSweeps sweeps in all).
  Status optimizeRelevantList(double tolerance);
  // The list a check has passed, optimised to the solver's tolerance without withdrawing anything
  // (at most kRefineSweeps sweeps).
  Status refineRelevantList();
  // Takes split's idle instances out of those that stay, but for those of the permanent label.
  void dropIdle(RelevantSplit* split) const;
  // The inner optimisation of the whole relevant list to tolerance, one pass of coordinate steps a
  // sweep (see Sweep in the .cpp file); each sweep takes one from *sweeps, and none is made at 0.
  // When a sweep of the whole list meets the tolerance, *marks holds the losses it met (the model
  // has moved little since: each alpha by at most the tolerance over its curvature), so that the
  // split need not go over the list once more; otherwise *marks is left empty.
  Status sweepRelevantList(double tolerance, int* sweeps, LossMarks* marks);
  // Splits all (the whole relevant list) by the losses under the current model, in one pass.
  Status splitRelevantList(const std::deque<InstanceRef>& all, LossMarks* marks,
                           RelevantSplit* split);
  bool isSetAside(int id) const {
    return static_cast<std::size_t>(id) < setAside_.size() && setAside_[id];
  }
  // One whole-data check; the violators outside the relevant list go to *violators when there are
  // more than the tolerance, otherwise *violators stays empty. A block file that cannot be read is
  // an error.
  Status check(std::deque<InstanceRef>* violators);
  // Measures the model trained last unless it is the kept one, and puts the kept model's weights in
  // the model; says on the log which it is.
  void keepBest();
  // The whole-data ramp-loss objective of the model, and of the zero model, in one pass.
  Status measure(double* modelObjective, double* zeroObjective);

  IndexReader* reader_;
  LRUCache<int, Instance*>* cache_;
  IndexSelector* selector_;
  PinnedBatches* batches_;
  RelevantListPasses* passes_;
  RelevantList* relevant_;
  SVMObjective* objective_;
  DataOptimizer* optimizer_;
  IterationObserver* observer_;  // may be null
  Limits limits_;
  std::ostream& log_;
  int checks_ = 0;
  long long counted_[2] = {0, 0};
  BestCheckedModel best_;
  std::string stopReason_;
  // The working set of the last search, and the violators of the last check, for the phase after.
  IndexSelector::Selection selection_;
  std::deque<InstanceRef> violatorsFound_;
  // The whole-data ramp objective of the last check.
  double checkedObjective_ = 0;
  // Shrinking, carried from sweep to sweep and from one optimisation of the list to the next: the
  // instances set aside (by identifier) and the bounds of the sweep before. A sweep of the whole
  // list that meets the tolerance brings them all back; an instance that joins the list again
  // comes back with it.
  std::vector<bool> setAside_;
  ShrinkBounds bounds_;
};

}  // namespace forest
