/*
 * Parks each run in the slot of its number and lets one thread at a time drain the consecutive
 * ready slots to the stream, holding the mutex for the shared state but not for the write itself.
 */
#include "index/ordered_appender.h"

#include <cerrno>
#include <ostream>
#include <utility>

#include "common/file_util.h"

namespace forest {

OrderedAppender::OrderedAppender(std::ostream& out, std::string name, int runs)
    : out_(out), name_(std::move(name)), waiting_(static_cast<std::size_t>(runs > 0 ? runs : 0)) {}

Status OrderedAppender::append(int n, std::vector<std::string> parts) {
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_[n] = std::move(parts);
  if (writing_) return failure_;  // the writing thread takes it up
  writing_ = true;
  // Stops at the first gap: with runs 1 and 2 parked, handing in run 0 writes 0, 1 and 2.
  while (failedRun_ < 0 && next_ < static_cast<int>(waiting_.size()) && waiting_[next_]) {
    const std::vector<std::string> run = std::move(*waiting_[next_]);
    waiting_[next_].reset();
    lock.unlock();
    for (const std::string& part : run)
      out_.write(part.data(), static_cast<std::streamsize>(part.size()));
    const bool written = static_cast<bool>(out_);
    // Copied before relocking, which could change errno.
    const int error = errno;
    lock.lock();
    if (!written) {
      failedRun_ = next_;
      failure_ = Status::error("cannot write " + name_ + ": " + systemErrorText(error));
    }
    ++next_;
  }
  writing_ = false;
  return failure_;
}

int OrderedAppender::failedRun() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedRun_;
}

Status OrderedAppender::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace forest
