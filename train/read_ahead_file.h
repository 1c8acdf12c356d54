#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/status.h"

namespace forest {

// Reads a file from its start to a given length in chunks, on a thread of its own that stays a
// few chunks ahead of the one consumer for the whole pass: the consumer's work on one chunk and
// the read of the next overlap, and no thread is started per chunk. The chunks arrive in the
// file's order, so that what the consumer computes does not depend on the timing of the reads.
class ReadAheadFile {
 public:
  // Starts reading bytes [0, length) of the descriptor fd (borrowed, read with pread, so its offset
  // is left alone); name is the file's, for messages. REQUIRES chunkBytes a multiple of 8.
  ReadAheadFile(int fd, std::int64_t length, std::string name,
                std::size_t chunkBytes = kDefaultChunkBytes);
  // Stops the reading thread, also in the middle of the file.
  ~ReadAheadFile();
  ReadAheadFile(const ReadAheadFile&) = delete;
  ReadAheadFile& operator=(const ReadAheadFile&) = delete;

  // Sets *data and *size to the next chunk, valid until the next call (its start is aligned to 8
  // bytes, as is its offset in the file); *size is 0 at the end of the length. An error naming the
  // file when a read fails or the file ends early; every later call repeats it.
  Status next(const char** data, std::size_t* size);

  static constexpr std::size_t kDefaultChunkBytes = std::size_t{4} << 20;

 private:
  // The reading thread's loop.
  void readAll();

  const int fd_;
  const std::int64_t length_;
  const std::string name_;
  const std::size_t chunkBytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> filled_;  // read, in the file's order, not yet handed out
  std::deque<std::vector<char>> spare_;   // buffers free for the reader
  std::vector<char> current_;             // the chunk the consumer holds
  bool ended_ = false;                    // the reader has read all or failed
  bool stopping_ = false;                 // the consumer goes away
  std::string failure_;                   // the reader's error, when it failed
  std::thread reader_;
  // Chunks in flight: the one the consumer holds and those read ahead.
  static constexpr int kBuffers = 3;
};

}  // namespace forest
