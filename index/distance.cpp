#include "index/distance.h"

#include <cmath>

namespace forest {

int drawFromVect(std::vector<int>* members, RandomGenerator& random) {
  const std::size_t k = random.below(members->size());
  const int drawn = (*members)[k];
  members->erase(members->begin() + static_cast<std::ptrdiff_t>(k));
  return drawn;
}

double boundaryDistFunc(Instance* a, Instance* b) {
  const double normA = std::sqrt(a->features->squaredNorm());
  const double normB = std::sqrt(b->features->squaredNorm());
  const double dot = *a->features * *b->features;
  const double cosine = dot / normA / normB;
  // Rounding can push the cosine of (anti)parallel vectors just past 1 or -1; the square is then
  // above 1, where acos is undefined, so both sides clamp to 0. A NaN cosine (a zero vector) fails
  // the test and stays NaN.
  const double squared = cosine * cosine;
  if (squared >= 1.0) return 0.0;
  return std::acos(squared);
}

double boundaryDotFunc(Instance* a, Instance* b) {
  const double dot = *a->features * *b->features;
  return dot * dot;
}

}  // namespace forest
