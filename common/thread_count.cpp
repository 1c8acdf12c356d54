#include "common/thread_count.h"

#include <sched.h>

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
  *count = wanted > 1 ? startableThreads(wanted) : 1;
  startParallelThreads(*count);
  return Status::ok();
}

}  // namespace forest
