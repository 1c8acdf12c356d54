#include "common/data_loader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/byte_source.h"
#include "common/data_line.h"

namespace forest {

namespace {

// The error of a line that breaks the format: "path:line: reason".
Status lineError(const std::string& path, long lineNumber, const std::string& reason) {
  return Status::error(path + ":" + std::to_string(lineNumber) + ": " + reason);
}

// Why a line longer than maxLineBytes is refused.
std::string lineTooLongReason(std::size_t maxLineBytes) {
  return "line longer than " + std::to_string(maxLineBytes) + " bytes";
}

// Parses line [begin, end) into x, which gets the identifier instanceId; false with *reason set
// when the line breaks the format.
bool parseInstance(const char* begin, const char* end, int instanceId, std::size_t spareFeatures,
                   LabelRule labelRule, Instance* x, std::string* reason) {
  if (!parseDataLine(begin, end, &x->label, x->features.get(), reason, spareFeatures, labelRule))
    return false;
  x->instanceId = instanceId;
  return true;
}

}  // namespace

UnparsedLines::Outcome UnparsedLines::parseEach(const std::function<void(Instance* x)>& use) const {
  Outcome outcome;
  Instance x;
  const char* line = bytes_.data();
  const char* const end = bytes_.data() + length_;
  int instanceId = 0;
  while (line != end) {
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', end - line));
    const char* lineEnd = newline != nullptr ? newline : end;
    ++outcome.lines;
    if (static_cast<std::size_t>(lineEnd - line) > maxLineBytes_) {
      outcome.badLine = outcome.lines;
      outcome.reason = lineTooLongReason(maxLineBytes_);
      return outcome;
    }
    if (!isCommentLine(line, lineEnd)) {
      if (!parseInstance(line, lineEnd, instanceId++, spareFeatures_, labelRule_, &x,
                         &outcome.reason)) {
        outcome.badLine = outcome.lines;
        return outcome;
      }
      use(&x);
    }
    line = newline != nullptr ? newline + 1 : end;
  }
  return outcome;
}

Status UnparsedLines::error(const Outcome& outcome, long linesBefore) const {
  if (outcome.badLine > 0) return lineError(path_, linesBefore + outcome.badLine, outcome.reason);
  if (nextLineTooLong_) {
    return lineError(path_, linesBefore + outcome.lines + 1, lineTooLongReason(maxLineBytes_));
  }
  return readError_;
}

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

  // Copies whole lines from here on, about wanted bytes of them (at least one line), with their
  // line ends (the file's last line may have none), to the front of *storage, which grows as needed
  // (storage used again costs no allocation), and sets *length. Only the end of the last line is
  // searched for, so lineNumber() does not count them. False when no line is left, or when the next
  // line is longer than the limit (lineTooLong()); a longer line among those copied is left to the
  // caller to find.
  bool copyLines(std::size_t wanted, std::vector<char>* storage, std::size_t* length) {
    for (;;) {
      char* start = buffer_.data() + position_;
      const std::size_t available = filled_ - position_;
      // The last byte handed out: the newline of the line that reaches wanted bytes, or the end
      // of the file. As in next, bytes already searched are not searched again, so a line far
      // longer than wanted costs time in proportion to its length.
      const char* last = nullptr;
      if (available >= wanted) {
        if (searched_ < wanted) last = static_cast<const char*>(memrchr(start, '\n', wanted));
        if (last == nullptr) {
          const std::size_t from = std::max(wanted, searched_);
          last = static_cast<const char*>(std::memchr(start + from, '\n', available - from));
        }
        if (last == nullptr) searched_ = available;
      }
      if (last == nullptr && available > maxLineBytes_) {
        if (searched_ < available) last = static_cast<const char*>(memrchr(start, '\n', available));
        if (last == nullptr) return stopAtLongLine();
      }
      if (last == nullptr && refill()) continue;
      if (last == nullptr) {
        // The end of the file (refill may have moved the lines to the front): the rest is whole
        // lines, the last one without a line end.
        if (position_ == filled_) return false;
        start = buffer_.data() + position_;
        last = buffer_.data() + filled_ - 1;
      }
      *length = static_cast<std::size_t>(last + 1 - start);
      if (storage->size() < *length) storage->resize(*length);
      std::memcpy(storage->data(), start, *length);
      position_ += *length;
      searched_ = 0;
      return true;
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

DataLoader::DataLoader(const std::string& path, std::size_t maxLineBytes)
    : path_(path), lines_(std::make_unique<LineReader>(path, maxLineBytes)) {}

DataLoader::DataLoader(const std::string& path, const LineLimit& limit)
    : path_(path), setting_(limit.error), lines_(std::make_unique<LineReader>(path, limit.bytes)) {}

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
      return lineError(path_, lines_->lineNumber(), reason);
    }
    ++count;
  }
  instancesRead_ += count;
  if (lines_->lineTooLong()) {
    return lineError(path_, lines_->lineNumber() + 1, lineTooLongReason(lines_->maxLineBytes()));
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
    if (!parseInstance(begin, end, nextInstanceId_, spareFeatures_, labelRule_, x.get(), reason))
      return false;
    ++nextInstanceId_;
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
    if (!parseDataLine(begin, end, &label, &features, reason, 0, labelRule_)) return false;
    ++nextInstanceId_;
    coverIndices(features);
    out->append(label, features.span());
    return true;
  });
}

void DataLoader::readUnparsed(std::size_t bytes, UnparsedLines* out) {
  out->path_ = path_;
  out->maxLineBytes_ = lines_->maxLineBytes();
  out->spareFeatures_ = spareFeatures_;
  out->labelRule_ = labelRule_;
  out->nextLineTooLong_ = false;
  out->readError_ = setting_;
  if (!setting_.isOk()) return;
  out->length_ = 0;
  lines_->copyLines(bytes, &out->bytes_, &out->length_);
  out->nextLineTooLong_ = lines_->lineTooLong();
  if (!lines_->readError().empty()) {
    out->readError_ = Status::error("cannot read " + path_ + ": " + lines_->readError());
  }
}

Status DataLoader::readInstances(int n, std::vector<instance>* out) {
  return readLines(n, [&](const char* begin, const char* end, std::string* reason) {
    out->emplace_back();
    if (parseDataLine(begin, end, &out->back().label, &out->back().features, reason, 0,
                      labelRule_)) {
      return true;
    }
    out->pop_back();
    return false;
  });
}

}  // namespace forest
