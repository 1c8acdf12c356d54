#pragma once

#include "common/status.h"

namespace forest {

// The number of threads every parallel step of the suite uses. FOREST_THREADS=N in the environment
// sets it (a whole number of at least 1; 1 runs everything sequentially), up to maximumThreads();
// unset, it is the number of processors this process may run on. Results never depend on it.
// Fewer are used under an address-space limit (no more than the stacks of which take a quarter of
// it) and when not that many threads can be started; those that can are started here, before the
// program takes its memory, and every parallel step reuses them. Under such a limit the memory
// allocator's per-thread arenas are capped here too (their reservations take at most an eighth of
// it), so that a larger limit never leaves less room for the work. Call it once, early, before
// any other thread runs. A bad value of the variable is an error naming it.
Status threadCountFromEnvironment(int* count);

// The processors this process may run on (its affinity mask), at least 1.
int availableProcessors();

// The most threads FOREST_THREADS gets: four per processor this process may run on.
int maximumThreads();

}  // namespace forest
