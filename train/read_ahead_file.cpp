/*
 * Reads a file on a background thread while the caller consumes it chunk by chunk. A fixed number
 * of buffers circulates: the reader takes a spare one, fills it and queues it, and next hands it
 * out and returns it to the spares on the following call. One mutex and one condition variable
 * guard both queues and the end flags.
 */
#include "train/read_ahead_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace forest {

ReadAheadFile::ReadAheadFile(int fd, std::int64_t length, std::string name, std::size_t chunkBytes)
    : fd_(fd), length_(length), name_(std::move(name)), chunkBytes_(chunkBytes) {
  // The buffers start without memory, and must be in place before the thread starts taking them.
  for (int k = 0; k < kBuffers; ++k) spare_.emplace_back();
  reader_ = std::thread([this] { readAll(); });
}

ReadAheadFile::~ReadAheadFile() {
  {
    // Setting the flag under the mutex keeps the reader from missing the wake-up between its test
    // and its wait. A read in progress finishes its chunk before the join returns.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void ReadAheadFile::readAll() {
  std::int64_t offset = 0;
  std::string error;
  while (offset < length_) {
    std::vector<char> buffer;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !spare_.empty(); });
      if (stopping_) return;
      buffer = std::move(spare_.front());
      spare_.pop_front();
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(length_ - offset, chunkBytes_));
    // Allocated once per buffer: the vector keeps its capacity when it comes back. No exception
    // may leave the thread.
    try {
      buffer.resize(wanted);
    } catch (const std::bad_alloc&) {
      error = "memory ran out reading " + name_;
    }
    std::size_t got = 0;
    while (got < wanted && error.empty()) {
      // A short read continues where it stopped, and an interrupted one is retried with got
      // unchanged.
      const ssize_t n = pread(fd_, buffer.data() + got, wanted - got, offset + got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0) {
        error = "the file " + name_ + " ends before its " + std::to_string(length_) + " bytes";
      } else if (errno != EINTR) {
        error = "cannot read " + name_ + ": " + std::strerror(errno);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error.empty()) break;
    offset += static_cast<std::int64_t>(wanted);
    filled_.push_back(std::move(buffer));
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = error;
  ended_ = true;
  changed_.notify_all();
}

Status ReadAheadFile::next(const char** data, std::size_t* size) {
  std::unique_lock<std::mutex> lock(mutex_);
  // This ends the life of the data returned by the previous call. Resetting current_ leaves it
  // without capacity, so a buffer is not returned twice.
  if (current_.capacity() > 0) {
    spare_.push_back(std::move(current_));
    current_ = std::vector<char>();
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return !filled_.empty() || ended_; });
  // Chunks queued before a failure are delivered first; the error follows once the queue is empty.
  if (filled_.empty()) {
    *data = nullptr;
    *size = 0;
    return failure_.empty() ? Status::ok() : Status::error(failure_);
  }
  current_ = std::move(filled_.front());
  filled_.pop_front();
  *data = current_.data();
  *size = current_.size();
  return Status::ok();
}

}  // namespace forest
