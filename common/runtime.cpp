/*
 * Measures processor time used by the process, not elapsed time.
 */
#include "common/runtime.h"

#include <ctime>

double get_runtime() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
