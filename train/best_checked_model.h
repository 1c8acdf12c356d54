#pragma once

#include <memory>
#include <string>

#include "common/weight_vector.h"
#include "train/weight_snapshot.h"

namespace forest {

// The model a run saves: of the models measured on the whole data, the one of the lowest ramp-loss
// objective, or the zero model when that is lower still (every loss at w = 0 is 1, so its
// objective is the sum of the instances' costs). The ramp loss is not convex: an optimisation of a
// part of the data can end far worse on the whole than a model the run had already, or than
// predicting one side for everything. Only the weights are kept (what the model file saves), as
// a copy of their non-zero entries.
class BestCheckedModel {
 public:
  BestCheckedModel() = default;
  BestCheckedModel(const BestCheckedModel&) = delete;
  BestCheckedModel& operator=(const BestCheckedModel&) = delete;

  // The model of weights w, called name in the report ("the model of check 2"), has the whole-data
  // objective given; the zero model has zeroObjective in the same pass. A model is kept when its
  // objective is at most the lowest so far: of equal ones the later is kept, and a trained model
  // before the zero model.
  void offer(const std::string& name, double objective, double zeroObjective,
             const WeightVector& w);
  // Whether a model was offered.
  bool empty() const { return offers_ == 0; }
  // Whether w holds exactly the weights of the kept model, whose objective is then known.
  bool keeps(const WeightVector& w) const;
  // Sets w to the kept model's weights and returns the line that says which was kept and why.
  // REQUIRES: !empty().
  std::string restore(WeightVector* w) const;

 private:
  struct Candidate {
    std::string name;
    double objective = 0;
    int offer = 0;  // its place among the offers, from 1
  };

  // Whether the zero model is kept: its objective lies below the best trained one's, or that one
  // is not a number.
  bool zeroKept() const { return !(best_.objective <= zeroObjective_); }

  int offers_ = 0;
  // The kept model among the trained ones, and the one offered last.
  Candidate best_;
  Candidate last_;
  double zeroObjective_ = 0;
  std::unique_ptr<WeightSnapshot> bestWeights_;
};

}  // namespace forest
