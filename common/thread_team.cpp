/*
 * Runs short parallel steps on threads that sleep between them. runStep cuts a range into runs,
 * publishes the step under mutex_ through claim_, and shares the runs with the threads waiting in
 * serve; both sides claim them in takeRuns. withThreadTeam supplies those threads from an OpenMP
 * parallel region, and close must follow the last step to release them.
 */
#include "common/thread_team.h"

#include <omp.h>

#include <algorithm>

#include "common/first_exception.h"

namespace forest {

namespace {

// The claim word: generation (24 bits), runs (20 bits), next run (20 bits).
constexpr int kRunBits = 20;
constexpr uint64_t kRunMask = (uint64_t(1) << kRunBits) - 1;
constexpr uint64_t kMostRuns = kRunMask;

uint64_t generationOf(uint64_t claim) { return claim >> (2 * kRunBits); }
uint64_t runsOf(uint64_t claim) { return (claim >> kRunBits) & kRunMask; }
uint64_t nextOf(uint64_t claim) { return claim & kRunMask; }

}  // namespace

void ThreadTeam::runStep(std::size_t count, std::size_t runLength, RunFunction function,
                         const void* body) {
  // The run count must fit its 20 bits, so runs may grow longer than asked: 3,000,000 items with
  // runLength 1 get runLength 3, hence 1,000,000 runs.
  runLength = std::max({runLength, std::size_t(1), (count + kMostRuns - 1) / kMostRuns});
  const std::size_t runs = (count + runLength - 1) / runLength;
  if (runs == 0) return;
  if (size_ == 1 || runs == 1) {
    for (std::size_t begin = 0; begin < count; begin += runLength)
      function(body, begin, std::min(begin + runLength, count));
    return;
  }
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    function_ = function;
    body_ = body;
    count_ = count;
    runLength_ = runLength;
    finishedRuns_.store(0, std::memory_order_relaxed);
    generation = (generationOf(claim_.load(std::memory_order_relaxed)) + 1) & ((1u << 24) - 1);
    // The release store pairs with the acquire load in takeRuns, so a thread that sees this
    // generation also sees the fields set above.
    claim_.store(generation << (2 * kRunBits) | static_cast<uint64_t>(runs) << kRunBits,
                 std::memory_order_release);
  }
  stepStarted_.notify_all();
  takeRuns(generation);
  std::unique_lock<std::mutex> lock(mutex_);
  stepDone_.wait(lock, [&] { return finishedRuns_.load(std::memory_order_acquire) == runs; });
}

void ThreadTeam::takeRuns(uint64_t generation) {
  uint64_t claim = claim_.load(std::memory_order_acquire);
  while (generationOf(claim) == generation && nextOf(claim) < runsOf(claim)) {
    // On success claim keeps the old word, whose next run is the one taken; on failure it is
    // reloaded and the loop rechecks the generation.
    if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel)) continue;
    // The step cannot move on before this run is finished, so its fields hold still.
    const std::size_t begin = static_cast<std::size_t>(nextOf(claim)) * runLength_;
    const std::size_t end = std::min(begin + runLength_, count_);
    function_(body_, begin, end);
    if (finishedRuns_.fetch_add(1, std::memory_order_acq_rel) + 1 == runsOf(claim)) {
      // Without the lock, the notification could fall between the caller's check of finishedRuns_
      // and its sleep, and be lost.
      std::lock_guard<std::mutex> lock(mutex_);
      stepDone_.notify_one();
    }
    claim = claim_.load(std::memory_order_acquire);
  }
}

void ThreadTeam::serve() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      stepStarted_.wait(lock, [&] {
        return closed_ || generationOf(claim_.load(std::memory_order_relaxed)) != seen;
      });
      if (closed_) return;
      seen = generationOf(claim_.load(std::memory_order_relaxed));
    }
    takeRuns(seen);
  }
}

void ThreadTeam::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  stepStarted_.notify_all();
}

void withThreadTeam(int threads, const std::function<void(ThreadTeam&)>& body) {
  ThreadTeam team;
  if (threads <= 1) {
    body(team);
    return;
  }
  FirstException failure;
#pragma omp parallel num_threads(threads)
  {
    if (omp_get_thread_num() == 0) {
      team.size_ = omp_get_num_threads();
      failure.run([&] { body(team); });
      // Needed even when body throws: threads still in serve would never reach the end of the
      // parallel region.
      team.close();
    } else {
      team.serve();
    }
  }
  failure.rethrow();
}

}  // namespace forest
