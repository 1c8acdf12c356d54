#include "train/best_checked_model.h"

#include <cmath>
#include <sstream>

namespace forest {

void BestCheckedModel::offer(const std::string& name, double objective, double zeroObjective,
                             const WeightVector& w) {
  this->zeroObjective = zeroObjective;
  ++offers;
  last = Candidate{name, objective, offers};
  // An objective that is not a number is never kept over one that is.
  const bool kept = offers == 1 || objective <= best.objective || std::isnan(best.objective);
  if (!kept) return;
  best = last;
  bestWeights = std::make_unique<WeightSnapshot>(w);
}

bool BestCheckedModel::keeps(const WeightVector& w) const {
  if (bestWeights == nullptr || w.dimension() != bestWeights->dimension()) return false;
  const bool zero = zeroKept();
  for (uint32_t i = 0; i < w.dimension(); ++i) {
    if (w.weight(i) != (zero ? 0.0 : bestWeights->weight(i))) return false;
  }
  return true;
}

std::string BestCheckedModel::restore(WeightVector* w) const {
  std::ostringstream line;
  if (zeroKept()) {
    w->scale(0);
    line << "kept the zero model: its ramp-loss objective " << zeroObjective
         << " is below that of every model measured (the lowest, " << best.objective << ", of "
         << best.name << ")";
    return line.str();
  }
  line << "kept " << best.name << ": its ramp-loss objective " << best.objective
       << " is the lowest measured (the zero model " << zeroObjective;
  if (best.offer != last.offer) line << ", " << last.name << " " << last.objective;
  line << ")";
  if (keeps(*w)) return line.str();
  w->scale(0);
  for (uint32_t i = 0; i < bestWeights->dimension(); ++i) {
    const double v = bestWeights->weight(i);
    if (v != 0.0) w->setWeight(i, v);
  }
  return line.str();
}

}  // namespace forest
