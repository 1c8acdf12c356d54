#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace forest {

// Carries an exception out of an OpenMP parallel region, task or other structured block, which no
// exception may leave (the runtime would end the process): the work of every thread or task runs
// in run(), and rethrow(), after the region, throws on the thread that goes on. Only the first
// exception is kept and work that starts after it is skipped, so a run short of memory stops soon
// and holds one exception object, not one per failed piece of work (the room the C++ runtime keeps
// for exceptions when memory is short holds only a few dozen). Safe to use from any thread.
class FirstException {
 public:
  FirstException() = default;
  FirstException(const FirstException&) = delete;
  FirstException& operator=(const FirstException&) = delete;

  // Runs work() unless an exception is kept already, and keeps what it throws unless one is.
  template <typename Work>
  void run(Work&& work) noexcept {
    if (failed()) return;
    try {
      std::forward<Work>(work)();
    } catch (...) {
      keep(std::current_exception());
    }
  }

  // Whether an exception is kept: work in progress may stop early.
  bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }

  // Throws the kept exception, if there is one. Call it outside the region.
  void rethrow() const {
    if (failed()) std::rethrow_exception(first_);
  }

 private:
  void keep(std::exception_ptr thrown) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (first_) return;
    first_ = std::move(thrown);
    failed_.store(true, std::memory_order_release);
  }

  std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> failed_{false};
};

}  // namespace forest
