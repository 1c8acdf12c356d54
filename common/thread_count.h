#pragma once

#include "common/status.h"

namespace forest {

// The number of threads every parallel step of the suite uses. FOREST_THREADS=N in the environment
// sets it (a whole number of at least 1; 1 runs everything sequentially); unset, it is the number
// of processors this process may run on. Results never depend on it.
Status threadCountFromEnvironment(int* count);

// The processors this process may run on (its affinity mask), at least 1.
int availableProcessors();

}  // namespace forest
