#include "common/thread_count.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/number_argument.h"

namespace forest {

namespace {

// Threads per processor at most. More only share the processors; a count far beyond them (a
// mistyped FOREST_THREADS) would take the machine's process ids while they are started and could
// end in the OpenMP runtime's own fatal message. Four leaves room for threads that wait on disks.
constexpr int kThreadsPerProcessor = 4;

// The address space the C library's allocator reserves for each arena it opens beside the first
// (twice its largest mapped allocation, on 64-bit machines).
constexpr rlim_t kArenaReservation = rlim_t(64) << 20;

// The address-space limit of the process, 0 when there is none.
rlim_t addressSpaceLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

// Under an address-space limit, caps the allocator's arenas so that their reservations take at
// most an eighth of it (a quarter, for the stacks, leaves more than half for the work). Left alone,
// the allocator opens an arena for nearly every thread that allocates, each taking room the work
// then lacks, so that a run with more threads, or under a larger limit that allows more threads,
// could fail where a smaller one passes. Threads beyond the arenas share them. Must run before any
// other thread allocates.
void capAllocatorArenas() {
  const rlim_t limit = addressSpaceLimit();
  if (limit == 0) return;
  const rlim_t arenas = 1 + limit / 8 / kArenaReservation;
  mallopt(M_ARENA_MAX, static_cast<int>(std::min<rlim_t>(arenas, 1 << 20)));
}

// How many threads, the calling one included and at most wanted, can run at once: starts up to
// wanted - 1 threads that wait, stopping at the first that cannot be started (under an
// address-space limit, no room for its stack), then lets them end.
int startableThreads(int wanted) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::vector<std::thread> threads;
  for (int i = 1; i < wanted; ++i) {
    try {
      threads.emplace_back([&] {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return release; });
      });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  for (std::thread& thread : threads) thread.join();
  return static_cast<int>(threads.size()) + 1;
}

// Of wanted threads, those whose stacks take at most a quarter of the address-space limit (all of
// them without a limit), so that a program run under a tight limit keeps its room for its work
// rather than for stacks.
int threadsTheLimitLeavesRoomFor(int wanted) {
  const rlim_t limit = addressSpaceLimit();
  if (limit == 0) return wanted;
  std::size_t stack = std::size_t(8) << 20;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  const rlim_t extra = limit / 4 / std::max<std::size_t>(stack, 1);
  return extra + 1 < static_cast<rlim_t>(wanted) ? static_cast<int>(extra + 1) : wanted;
}

// Starts the threads of the OpenMP runtime now, so that every later parallel step of at most
// count threads reuses them: the runtime ends the process with a message of its own when it
// cannot start a thread, so the count must be one that could just be started, while the program
// has not yet taken its memory.
void startParallelThreads(int count) {
#pragma omp parallel num_threads(count)
  {}
}

}  // namespace

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

int threadsForWork(int available, std::size_t work, std::size_t perThread) {
  const std::size_t worth = 1 + work / std::max<std::size_t>(perThread, 1);
  return worth < static_cast<std::size_t>(std::max(available, 1)) ? static_cast<int>(worth)
                                                                  : std::max(available, 1);
}

int threadsForFile(int available, const std::string& path) {
  std::error_code unknown;
  const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
  return threadsForWork(available, unknown ? 0 : static_cast<std::size_t>(bytes),
                        kTextBytesPerThread);
}

int maximumThreads() { return kThreadsPerProcessor * availableProcessors(); }

ThreadSetting readThreadSetting(const char* text) {
  ThreadSetting setting;
  if (text == nullptr) {
    setting.wanted = availableProcessors();
    return setting;
  }
  int wanted = 0;
  setting.error = readArgument("FOREST_THREADS", text, kPositiveWholeNumber, &wanted);
  if (setting.error.isOk()) setting.wanted = std::min(wanted, maximumThreads());
  return setting;
}

Status startThreads(const ThreadSetting& setting, int* count) {
  if (!setting.error.isOk()) return setting.error;
  capAllocatorArenas();
  const int wanted = threadsTheLimitLeavesRoomFor(setting.wanted);
  // Without a limit a thread's stack finds room whenever it starts, and starting threads only to
  // see them start would cost a busy machine time (each waits for a processor to end on): the
  // runtime starts its threads when a step first needs them, and a program whose steps are all
  // small starts none.
  if (addressSpaceLimit() == 0 || wanted == 1) {
    *count = wanted;
    return Status::ok();
  }
  *count = startableThreads(wanted);
  startParallelThreads(*count);
  return Status::ok();
}

}  // namespace forest
