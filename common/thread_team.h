#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace forest {

// A team of threads for a run of many short parallel steps, such as the products of every
// iteration of a solver. Between steps the threads sleep on a condition variable instead of
// spinning at a barrier: a busy machine loses no processor to them, and the caller, which takes
// part in every step, does the whole step itself when no other thread of the team is free. A step
// is a range of items cut into runs that the threads take as they come free; which thread takes a
// run changes nothing the runs compute.
class ThreadTeam {
 public:
  ThreadTeam() = default;
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  // The threads the team may use, the caller included.
  int size() const { return size_; }

  // Calls body(begin, end) once for each run [begin, end) of at most runLength items (at least 1)
  // that together cover [0, count), on the calling thread and the team's; returns when every run
  // has returned. REQUIRES: body throws nothing; called from the thread that runs the team's body.
  template <typename Body>
  void forEachRun(std::size_t count, std::size_t runLength, const Body& body) {
    runStep(count, runLength, &callBody<Body>, &body);
  }

 private:
  friend void withThreadTeam(int threads, const std::function<void(ThreadTeam&)>& body);
  using RunFunction = void (*)(const void* body, std::size_t begin, std::size_t end);

  template <typename Body>
  static void callBody(const void* body, std::size_t begin, std::size_t end) {
    (*static_cast<const Body*>(body))(begin, end);
  }

  void runStep(std::size_t count, std::size_t runLength, RunFunction function, const void* body);
  // Takes runs of the step of the given generation until it has none left.
  void takeRuns(uint64_t generation);
  // What a thread other than the caller does until close: waits for each step and takes its runs.
  void serve();
  void close();

  int size_ = 1;
  std::mutex mutex_;
  std::condition_variable stepStarted_;
  std::condition_variable stepDone_;
  bool closed_ = false;
  // The current step, set under mutex_ before its generation is published.
  RunFunction function_ = nullptr;
  const void* body_ = nullptr;
  std::size_t count_ = 0;
  std::size_t runLength_ = 1;
  // The step's generation, its number of runs and its next run, in one word that a thread claims a
  // run with: a thread that wakes late sees the generation moved on, and never takes a run of a
  // later step for an earlier one.
  std::atomic<uint64_t> claim_{0};
  std::atomic<std::size_t> finishedRuns_{0};
};

// Runs body(team) on the calling thread with a team of threads threads, which are the OpenMP
// runtime's (no thread is started beyond those of the runtime's pool); with 1, or when the
// runtime gives no other thread, the caller does every step alone. What body throws is thrown
// here once the team has ended.
void withThreadTeam(int threads, const std::function<void(ThreadTeam&)>& body);

}  // namespace forest
