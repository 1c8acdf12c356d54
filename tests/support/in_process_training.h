#pragma once

#include <cstdint>

#include "common/status.h"
#include "train/param.h"
#include "train/training_method.h"

namespace testing_support {

// Trains as forestFit does for param (methods 0, 1 and 2), in process: one random generator
// seeded with seed, no model trace, every progress line swallowed.
forest::Status trainInProcess(const forest::Param& param, uint32_t seed,
                              forest::TrainedModel* result);

}  // namespace testing_support
