/*
 * Remembers the lowest-objective model offered during a run, with a snapshot of its weights, and
 * puts it back at the end. restore() first weighs that model against the zero model, then rewrites
 * w only if it differs from the choice.
 */
#include "train/best_checked_model.h"

#include <cmath>
#include <sstream>

namespace forest {

void BestCheckedModel::offer(const std::string& name, double objective, double zeroObjective,
                             const WeightVector& w) {
  zeroObjective_ = zeroObjective;
  ++offers_;
  last_ = Candidate{name, objective, offers_};
  // An objective that is not a number is never kept over one that is.
  const bool kept = offers_ == 1 || objective <= best_.objective || std::isnan(best_.objective);
  if (!kept) return;
  best_ = last_;
  bestWeights_ = std::make_unique<WeightSnapshot>(w);
}

bool BestCheckedModel::keeps(const WeightVector& w) const {
  if (bestWeights_ == nullptr || w.dimension() != bestWeights_->dimension()) return false;
  const bool zero = zeroKept();
  for (uint32_t i = 0; i < w.dimension(); ++i) {
    // Compared exactly, without a tolerance: the known objective belongs to these very weights.
    if (w.weight(i) != (zero ? 0.0 : bestWeights_->weight(i))) return false;
  }
  return true;
}

std::string BestCheckedModel::restore(WeightVector* w) const {
  std::ostringstream line;
  if (zeroKept()) {
    w->scale(0);
    line << "kept the zero model: its ramp-loss objective " << zeroObjective_
         << " is below that of every model measured (the lowest, " << best_.objective << ", of "
         << best_.name << ")";
    return line.str();
  }
  line << "kept " << best_.name << ": its ramp-loss objective " << best_.objective
       << " is the lowest measured (the zero model " << zeroObjective_;
  // The last model offered is mentioned only when it is not the one kept.
  if (best_.offer != last_.offer) line << ", " << last_.name << " " << last_.objective;
  line << ")";
  if (keeps(*w)) return line.str();
  // Cleared first, because the loop sets only non-zero weights and would leave old values at the
  // other positions.
  w->scale(0);
  for (uint32_t i = 0; i < bestWeights_->dimension(); ++i) {
    const double v = bestWeights_->weight(i);
    if (v != 0.0) w->setWeight(i, v);
  }
  return line.str();
}

}  // namespace forest
