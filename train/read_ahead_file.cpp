#include "train/read_ahead_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace forest {

ReadAheadFile::ReadAheadFile(int fd, std::int64_t length, std::string name, std::size_t chunkBytes)
    : fd(fd), length(length), name(std::move(name)), chunkBytes(chunkBytes) {
  for (int k = 0; k < kBuffers; ++k) spare.emplace_back();
  reader = std::thread([this] { readAll(); });
}

ReadAheadFile::~ReadAheadFile() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  reader.join();
}

void ReadAheadFile::readAll() {
  std::int64_t offset = 0;
  std::string error;
  while (offset < length) {
    std::vector<char> buffer;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [this] { return stopping || !spare.empty(); });
      if (stopping) return;
      buffer = std::move(spare.front());
      spare.pop_front();
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(length - offset, chunkBytes));
    // Allocated once per buffer: the vector keeps its capacity when it comes back. No exception
    // may leave the thread.
    try {
      buffer.resize(wanted);
    } catch (const std::bad_alloc&) {
      error = "memory ran out reading " + name;
    }
    std::size_t got = 0;
    while (got < wanted && error.empty()) {
      const ssize_t n = pread(fd, buffer.data() + got, wanted - got, offset + got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0) {
        error = "the file " + name + " ends before its " + std::to_string(length) + " bytes";
      } else if (errno != EINTR) {
        error = "cannot read " + name + ": " + std::strerror(errno);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!error.empty()) break;
    offset += static_cast<std::int64_t>(wanted);
    filled.push_back(std::move(buffer));
    changed.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex);
  failure = error;
  ended = true;
  changed.notify_all();
}

Status ReadAheadFile::next(const char** data, std::size_t* size) {
  std::unique_lock<std::mutex> lock(mutex);
  if (current.capacity() > 0) {
    spare.push_back(std::move(current));
    current = std::vector<char>();
    changed.notify_all();
  }
  changed.wait(lock, [this] { return !filled.empty() || ended; });
  if (filled.empty()) {
    *data = nullptr;
    *size = 0;
    return failure.empty() ? Status::ok() : Status::error(failure);
  }
  current = std::move(filled.front());
  filled.pop_front();
  *data = current.data();
  *size = current.size();
  return Status::ok();
}

}  // namespace forest
