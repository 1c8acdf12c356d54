#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/instance_view.h"
#include "common/status.h"

namespace forest {

// A file of instance records in the order they were appended, written once and then read from its
// start as often as wanted. A record holds the identifier, the label, the squared norm and the
// features, the pairs as they are in memory, so that a read views them in place without copying.
// Reads go through a read-ahead thread (ReadAheadFile) and check every record against the
// identifiers written.
class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Creates (or empties) the file at path for appending; what it held is gone.
  Status start(const std::string& path);
  // Appends one record; writes out whenever chunkBytes are pending.
  Status append(const InstanceView& x, std::size_t chunkBytes);
  // Writes out what is pending; the file is then complete and may be read.
  Status finish();
  // Calls visit on every record in order, reading chunks of chunkBytes (a multiple of 8), and
  // before each visit soon (when given) on the identifier kSoon records further on, for the caller
  // to ask the processor for what it keeps by identifier. REQUIRES finish() after the last append.
  Status forEach(std::size_t chunkBytes, const std::function<void(const InstanceView&)>& visit,
                 const std::function<void(int)>& soon = nullptr);
  static constexpr std::size_t kSoon = 8;

  // Whether the complete file holds a record of identifier id.
  bool holds(int id) const { return complete_ && appended(id); }
  // Whether a record of identifier id was appended since the last start.
  bool appended(int id) const { return static_cast<std::size_t>(id) < held_.size() && held_[id]; }
  bool isComplete() const { return complete_; }
  std::size_t records() const { return ids_.size(); }
  std::int64_t bytes() const { return written_; }
  // Forgets the content (the file stays until start or destruction).
  void drop();

 private:
  Status writePending();

  std::string path_;
  int fd_ = -1;
  std::vector<int> ids_;    // of the records, in order
  std::vector<bool> held_;  // by identifier
  std::vector<char> pending_;
  std::int64_t written_ = 0;
  bool complete_ = false;
};

}  // namespace forest
