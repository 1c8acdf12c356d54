#include "common/thread_count.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/number_argument.h"

namespace forest {

namespace {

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
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  std::size_t stack = std::size_t(8) << 20;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  const rlim_t extra = limit.rlim_cur / 4 / std::max<std::size_t>(stack, 1);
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

Status threadCountFromEnvironment(int* count) {
  int wanted = 0;
  const char* text = std::getenv("FOREST_THREADS");
  if (text == nullptr) {
    wanted = availableProcessors();
  } else {
    Status read = readArgument("FOREST_THREADS", text, kPositiveWholeNumber, &wanted);
    if (!read.isOk()) return read;
  }
  wanted = threadsTheLimitLeavesRoomFor(wanted);
  *count = wanted > 1 ? startableThreads(wanted) : 1;
  startParallelThreads(*count);
  return Status::ok();
}

}  // namespace forest
