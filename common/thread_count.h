#pragma once

#include "common/status.h"

namespace forest {

// The threads a program's settings ask for (FOREST_THREADS, common/settings.h): a whole number
// from 1 (everything sequential) up to maximumThreads(), or the error of a setting that is none.
struct ThreadSetting {
  int wanted = 1;
  Status error = Status::ok();
};

// The setting of text, FOREST_THREADS's value: a whole number of at least 1, lowered to
// maximumThreads(); null (unset) asks for the processors this process may run on. A bad value
// gives an error naming the variable.
ThreadSetting readThreadSetting(const char* text);

// The number of threads every parallel step of the suite uses: setting.wanted, of which fewer are
// used under an address-space limit (no more than the stacks of which take a quarter of it) and
// when not that many threads can be started; those that can are started here, before the program
// takes its memory, and every parallel step reuses them. Under such a limit the memory
// allocator's per-thread arenas are capped here too (their reservations take at most an eighth of
// it), so that a larger limit never leaves less room for the work. Results never depend on the
// count. Call it once, early, before any other thread runs. Fails with setting.error.
Status startThreads(const ThreadSetting& setting, int* count);

// The processors this process may run on (its affinity mask), at least 1.
int availableProcessors();

// The most threads FOREST_THREADS gets: four per processor this process may run on.
int maximumThreads();

}  // namespace forest
