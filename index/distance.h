#pragma once

#include <vector>

#include "common/instance.h"
#include "common/random.h"

namespace forest {

// A distance between two instances used to place members under pivots; smaller is nearer.
using DistFunc = double (*)(Instance* a, Instance* b);

// Removes a random element from members (index random.below(size); the others keep their order)
// and returns it. REQUIRES members not empty.
int drawFromVect(std::vector<int>* members, RandomGenerator& random);

// Angular distance: acos(c * c) with c the cosine of the two feature vectors, so in [0, pi/2]; 0
// for parallel or opposite directions, pi/2 for orthogonal ones. NaN when either vector is zero.
// Caches the squared norms of both vectors. REQUIRES both feature vectors in ascending index order.
double boundaryDistFunc(Instance* a, Instance* b);

// Square of the sparse inner product of the two feature vectors.
double boundaryDotFunc(Instance* a, Instance* b);

}  // namespace forest
