#include "common/data_loader.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "common/byte_source.h"
#include "common/data_line.h"
#include "common/quoted_input.h"

namespace forest {

namespace {

constexpr char kLineLimitVariable[] = "FOREST_LINE_LIMIT";

// The line limit the environment sets, or kDefaultMaxLineBytes; an error for a value that is not
// a whole number of at least 1.
Status lineLimitFromEnvironment(std::size_t* limit) {
  *limit = kDefaultMaxLineBytes;
  const char* text = std::getenv(kLineLimitVariable);
  if (text == nullptr) return Status::ok();
  const char* end = text + std::strlen(text);
  unsigned long long value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < 1 ||
      value > std::numeric_limits<std::size_t>::max() / 4) {
    return Status::error(std::string(kLineLimitVariable) +
                         " must be a whole number of bytes of at least 1, not " + quoteInput(text));
  }
  *limit = static_cast<std::size_t>(value);
  return Status::ok();
}

}  // namespace

// Hands out the lines of a file from a large buffer, refilled by block reads; a line longer than
// the buffer doubles it, up to the line limit. A line is handed out without its newline.
class DataLoader::LineReader {
 public:
  LineReader(const std::string& path, std::size_t maxLineBytes)
      : source_(path), maxLineBytes_(maxLineBytes), buffer_(kBlockSize) {}

  bool isOpen() const { return source_.isOpen(); }

  bool startAt(long long byteOffset, long lineNumber) {
    if (!source_.seekPlain(byteOffset)) return false;
    lineNumber_ = lineNumber;
    return true;
  }

  // The next line in [*begin, *end), valid until the next call; false when no line is left, or
  // when the next line is longer than the limit (lineTooLong()).
  bool next(const char** begin, const char** end) {
    for (;;) {
      char* start = buffer_.data() + position_;
      const std::size_t available = filled_ - position_;
      // Bytes already searched for a newline are not searched again, so a long line costs time in
      // proportion to its length.
      if (char* newline =
              static_cast<char*>(std::memchr(start + searched_, '\n', available - searched_))) {
        if (static_cast<std::size_t>(newline - start) > maxLineBytes_) return stopAtLongLine();
        *begin = start;
        *end = newline;
        position_ += static_cast<std::size_t>(newline - start) + 1;
        searched_ = 0;
        ++lineNumber_;
        return true;
      }
      searched_ = available;
      if (available > maxLineBytes_) return stopAtLongLine();
      if (!refill()) {
        // The last line has no newline (refill may have moved it to the front).
        if (position_ == filled_) return false;
        *begin = buffer_.data() + position_;
        *end = buffer_.data() + filled_;
        position_ = filled_;
        searched_ = 0;
        ++lineNumber_;
        return true;
      }
    }
  }

  // Whether every line has been handed out (reads ahead when the buffer is empty). Not while a
  // read error waits to be reported by the next read.
  bool atEnd() {
    if (position_ < filled_ || lineTooLong_) return false;
    return !refill() && source_.error().empty();
  }

  long lineNumber() const { return lineNumber_; }
  // Why a read failed (a directory, an I/O error, damaged gzip data); empty when every read
  // succeeded. A failed read ends the lines like the end of the file does; it must not pass for
  // one.
  const std::string& readError() const { return source_.error(); }
  // Whether reading stopped at a line longer than maxLineBytes(), which is line lineNumber() + 1.
  bool lineTooLong() const { return lineTooLong_; }
  std::size_t maxLineBytes() const { return maxLineBytes_; }
  // Whether the last byte read is a newline; meaningful once atEnd().
  bool endsWithNewline() const { return lastByte_ == '\n'; }

 private:
  static constexpr std::size_t kBlockSize = 1 << 18;

  bool stopAtLongLine() {
    lineTooLong_ = true;
    position_ = filled_;
    endOfFile_ = true;
    return false;
  }

  // Keeps the unread tail, reads another block after it; false at the end of the file.
  bool refill() {
    if (!source_.isOpen() || endOfFile_) return false;
    const std::size_t tail = filled_ - position_;
    if (position_ > 0) std::memmove(buffer_.data(), buffer_.data() + position_, tail);
    position_ = 0;
    filled_ = tail;
    if (buffer_.size() - filled_ < kBlockSize) {
      // Doubling keeps the copies of a long line linear in its length; the limit bounds the room.
      const std::size_t needed = filled_ + kBlockSize;
      const std::size_t cap = std::max(needed, maxLineBytes_ + 1 + kBlockSize);
      buffer_.resize(std::min(std::max(needed, 2 * buffer_.size()), cap));
    }
    // One block at a time however large the buffer has grown: the block just read is parsed while
    // it is still in the processor's cache.
    const std::size_t got =
        source_.read(buffer_.data() + filled_, std::min(buffer_.size() - filled_, kBlockSize));
    filled_ += got;
    if (got == 0) {
      endOfFile_ = true;
    } else {
      lastByte_ = buffer_[filled_ - 1];
    }
    return got > 0;
  }

  ByteSource source_;
  std::size_t maxLineBytes_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  // Bytes from position_ on known to hold no newline.
  std::size_t searched_ = 0;
  bool endOfFile_ = false;
  bool lineTooLong_ = false;
  char lastByte_ = 0;
  long lineNumber_ = 0;
};

DataLoader::DataLoader(const std::string& path) : path_(path) {
  std::size_t limit = kDefaultMaxLineBytes;
  setting_ = lineLimitFromEnvironment(&limit);
  lines_ = std::make_unique<LineReader>(path, limit);
}

DataLoader::DataLoader(const std::string& path, std::size_t maxLineBytes)
    : path_(path), lines_(std::make_unique<LineReader>(path, maxLineBytes)) {}

DataLoader::~DataLoader() = default;

bool DataLoader::isOpen() const { return lines_->isOpen(); }

Status DataLoader::startAt(const DataPosition& position) {
  if (!lines_->startAt(position.byteOffset, position.lineNumber)) {
    return Status::error("cannot read " + path_ + ": " +
                         (lines_->readError().empty() ? "not open" : lines_->readError()));
  }
  nextInstanceId_ = position.instanceId;
  return Status::ok();
}

bool DataLoader::atEnd() const { return lines_->atEnd(); }

bool DataLoader::endsWithNewline() const { return lines_->endsWithNewline(); }

template <typename Emit>
Status DataLoader::readLines(int n, Emit emit) {
  if (!setting_.isOk()) return setting_;
  int count = 0;
  std::string reason;
  const char* begin = nullptr;
  const char* end = nullptr;
  while (count < n && lines_->next(&begin, &end)) {
    if (isCommentLine(begin, end)) continue;
    if (!emit(begin, end, &reason)) {
      instancesRead_ += count;
      return Status::error(path_ + ":" + std::to_string(lines_->lineNumber()) + ": " + reason);
    }
    ++count;
  }
  instancesRead_ += count;
  if (lines_->lineTooLong()) {
    return Status::error(path_ + ":" + std::to_string(lines_->lineNumber() + 1) +
                         ": line longer than " + std::to_string(lines_->maxLineBytes()) + " bytes");
  }
  if (!lines_->readError().empty()) {
    return Status::error("cannot read " + path_ + ": " + lines_->readError());
  }
  return Status::ok();
}

void DataLoader::coverIndices(const simple_sparse_vector& features) {
  // Parsed features are ascending, so the last index is the largest.
  const int largest = features.empty() ? 0 : static_cast<int>(features.pairs().back().index);
  if (dimension_ < largest + 1) dimension_ = largest + 1;
}

template <typename Container>
Status DataLoader::readInstancesInto(int n, Container* out) {
  return readLines(n, [&](const char* begin, const char* end, std::string* reason) {
    auto x = std::make_unique<Instance>();
    if (!parseDataLine(begin, end, &x->label, x->features.get(), reason, spareFeatures_))
      return false;
    x->instanceId = nextInstanceId_++;
    coverIndices(*x->features);
    out->push_back(x.release());
    return true;
  });
}

Status DataLoader::readData(int n, std::deque<Instance*>* out) { return readInstancesInto(n, out); }

Status DataLoader::readData(int n, std::vector<Instance*>* out) {
  return readInstancesInto(n, out);
}

Status DataLoader::readData(int n, InstanceArray* out) {
  // Each line is parsed into one reused vector and copied into the array: no allocation per line.
  simple_sparse_vector features;
  return readLines(n, [&](const char* begin, const char* end, std::string* reason) {
    int label = 0;
    if (!parseDataLine(begin, end, &label, &features, reason)) return false;
    ++nextInstanceId_;
    coverIndices(features);
    out->append(label, features.span());
    return true;
  });
}

Status DataLoader::readInstances(int n, std::vector<instance>* out) {
  return readLines(n, [&](const char* begin, const char* end, std::string* reason) {
    out->emplace_back();
    if (parseDataLine(begin, end, &out->back().label, &out->back().features, reason)) return true;
    out->pop_back();
    return false;
  });
}

}  // namespace forest
