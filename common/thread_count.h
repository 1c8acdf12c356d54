#pragma once

#include <cstddef>
#include <string>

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
// takes its memory, and every parallel step reuses them (without a limit, the OpenMP runtime
// starts them when a step first needs them). Under such a limit the memory
// allocator's per-thread arenas are capped here too (their reservations take at most an eighth of
// it), so that a larger limit never leaves less room for the work. Results never depend on the
// count. Call it once, early, before any other thread runs. Fails with setting.error.
Status startThreads(const ThreadSetting& setting, int* count);

// The threads worth using, of available, on a parallel step of work units of work (non-zeros of
// a product, bytes of a file) when each thread should get at least perThread of them: 1 + work /
// perThread, at most available and at least 1. Starting and waiting for threads costs more than
// small steps do, and far more on a busy machine, so these run on the calling thread alone. The
// count never changes a result.
int threadsForWork(int available, std::size_t work, std::size_t perThread);

// The least work worth a thread of its own, below which waking and waiting for a thread costs more
// than it saves (far more on a busy machine): the non-zeros of a sparse product over a set of
// rows, and the bytes of a text data file to parse or index.
constexpr std::size_t kNonZerosPerThread = std::size_t(1) << 18;
constexpr std::size_t kTextBytesPerThread = std::size_t(4) << 20;

// The threads worth using, of available, on reading or indexing the data file at path: one per
// kTextBytesPerThread bytes of it; 1 when its size is unknown (a pipe, standard input).
int threadsForFile(int available, const std::string& path);

// The processors this process may run on (its affinity mask), at least 1.
int availableProcessors();

// The most threads FOREST_THREADS gets: four per processor this process may run on.
int maximumThreads();

}  // namespace forest
