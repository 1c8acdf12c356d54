#pragma once

#include <vector>

#include "common/instance.h"
#include "index/query.h"
#include "solvers/objective.h"
#include "train/instance_ref.h"
#include "train/relevant_list.h"
#include "train/weight_snapshot.h"

namespace forest {

// The threshold query of indexed training: searches the index for margin violators of the current
// model that a snapshot of the model does not regard as outliers, and remembers them by reference
// (nothing is pinned: the working set pins what it trains on, when it trains). Instances already
// remembered and the snapshot's outliers are removed from the search.
// Visited instances are ranked by acos(-c^2), c the cosine between an instance and the current
// weights: pi/2 on the decision boundary, pi far from it.
class ThdNewQuery : public Query {
 public:
  // visitLimit bounds the instances one tree search may visit; losses are truncated at 1 +
  // truncation.
  ThdNewQuery(int visitLimit, double truncation);
  ThdNewQuery(const ThdNewQuery&) = delete;
  ThdNewQuery& operator=(const ThdNewQuery&) = delete;

  // Prepares one search for selectNum instances under objective with the snapshot weights and the
  // relevant list, all borrowed.
  void init(SVMObjective* objective, const WeightSnapshot* weights, RelevantList* relevant,
            int selectNum);

  // The angle of x to the current boundary; decides about x (visit) on the way.
  double queryFunc(Instance* x, bool& remove) override;
  // The angle of x to the current boundary alone.
  double rank(Instance* x) override { return angle(x, objective_->predict(x)); }
  bool terminate() override { return done_; }
  // Never prunes: the search is bounded by the visit limit and the number wanted instead.
  double curNNDist() override { return nnDist_; }
  int resultCount() override { return static_cast<int>(found_.size()); }
  // The instances found by the search since init, in the order found.
  const std::vector<InstanceRef>& results() const { return found_; }

  // The decision about x with decision values f (current model) and g (snapshot): a violator
  // (loss above 0) that the snapshot keeps (loss below 1 + truncation) and that is not remembered
  // yet is found; remembered instances and snapshot outliers are removed from the search. Returns
  // whether the search should stop: more than visitLimit visits, or selectNum found.
  bool visit(Instance* x, double f, double g, bool& remove);

 private:
  // acos(-c^2) for the cosine c between x, whose decision value is f, and the current weights.
  double angle(Instance* x, double f) const;

  std::vector<InstanceRef> found_;
  double nnDist_ = 1e300;
  bool done_ = false;
  SVMObjective* objective_ = nullptr;
  const WeightSnapshot* weights_ = nullptr;
  RelevantList* relevant_ = nullptr;
  int visitLimit_;
  double truncation_;
  int selectNum_ = 0;
  double wNorm_ = 0.0;
};

}  // namespace forest
