#pragma once

#include <cstdint>

#include "common/status.h"

namespace forest {

// The seed of a program's random generator. FOREST_SEED=N in the environment sets it (a whole
// number from 0 to 2147483647), so that two runs with the same seed give identical outputs; unset,
// it is the time in seconds, and two runs started in the same second draw alike.
Status seedFromEnvironment(uint32_t* seed);

}  // namespace forest
