#pragma once

#include "common/data_loader.h"
#include "common/thread_count.h"

namespace forest {

// What the environment sets for every program of the suite, read once as a program starts
// (runProgram) and handed to the parts that use it: no library reads these variables itself. A
// value that is not usable is kept as the error of the step that uses it, so a program fails
// with it where that step runs, and a run that needs no such step is not stopped by it.
struct Settings {
  LineLimit lineLimit;    // FOREST_LINE_LIMIT: the longest line of a data file, in bytes
  bool quiet = false;     // FOREST_QUIET=1: only errors and each program's result lines
  ThreadSetting threads;  // FOREST_THREADS: the threads of the parallel steps
};

// The settings the environment gives now.
Settings settingsFromEnvironment();

}  // namespace forest
