#pragma once

namespace forest {

// The constants that steer indexed training (method 0): the bootstrap, the search's hand-over to
// the whole-data checks, the optimisations of the whole relevant list and the checks. None is an
// option: each is a trade-off of time against the model that the command line need not expose.
struct IndexedTrainingConstants {
  // The bootstrap's ramp-loss loop over the sample settles when its working set grows by fewer
  // than this many instances and fewer outliers than this are support vectors.
  static constexpr int kBootstrapMinChange = 50;
  // ... and ends after this many outer iterations whatever happens, so that no sample runs forever.
  static constexpr int kBootstrapMaxIter = 1000;

  // The precision of a search (violators found per instance visited), in multiples of -R, below
  // which the whole-data checks gather the violators instead: a check reads each instance once,
  // sequentially, and finds every violator of the model, where a search reads at random.
  static constexpr double kHandOverFactor = 100;
  // With checks, a removal step that withdraws fewer outliers than this share of the relevant list
  // ends the search: each further step moves the model by one pass over the list only, and the
  // outliers that keep coming are left to the whole-list rounds before the checks.
  static constexpr double kEndingOutlierShare = 0.01;

  // Sweeps of one whole-list optimisation, over all its rounds. One pass of coordinate steps a
  // sweep converges slowly; a sweep of a list larger than the cache reads its spill sequentially,
  // which is cheap.
  static constexpr int kMaxSweeps = 200;
  // Sweeps of the refinement of the list the last check passed: no check follows to make up for a
  // list left short of the tolerance.
  static constexpr int kRefineSweeps = 3 * kMaxSweeps;
  // Withdrawals of one whole-list optimisation. Each withdrawal moves the model and turns
  // instances outside the list into violators it cannot see; the rounds stop at this many and
  // leave the rest to the check that follows.
  static constexpr int kMaxOutlierRounds = 4;
  // The sweeps an outlier round must leave for the optimisation after its withdrawal; with fewer,
  // the round withdraws nothing (the check would judge a model moved away from the list's
  // optimum).
  static constexpr int kSweepsAfterWithdrawal = 10;

  // The tolerance of the optimisation before a check, in multiples of -e: a looser one leaves the
  // model further from the optimum after the last check, a tighter one costs sweeps that the
  // check's violators undo.
  static constexpr double kCheckTolerance = 5;
  // A check ends training when it finds at most one violator outside the relevant list per this
  // many instances (none at all on a smaller set): each is one hinge term the model did not see,
  // and that few move the solution by less than the solver's own tolerance. For the same reason
  // a whole-list round after the first that finds no more outliers than that ends the rounds.
  static constexpr long long kInstancesPerToleratedViolator = 1000;
  // Instances whose margin y f lies in [1, 1 + kMarginBand) join the list with the violators: the
  // next optimisation moves the boundary, and they are the ones it would turn into violators.
  static constexpr double kMarginBand = 0.25;
  // The change of the whole-data objective from one check to the next, relative to its value and
  // in multiples of -e, below which the checks have stalled and training gives up on them.
  static constexpr double kStallTolerance = 0.05;
};

}  // namespace forest
