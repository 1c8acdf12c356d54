#include "common/data_loader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/data_line.h"

// Hands out the lines of a file from a large buffer, refilled by block reads; a line longer than
// the buffer grows it. A line is handed out without its newline.
class DataLoader::LineReader {
 public:
  explicit LineReader(const std::string& path) : file_(std::fopen(path.c_str(), "rb")), buffer_(kBlockSize) {}
  ~LineReader() {
    if (file_) std::fclose(file_);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool isOpen() const { return file_ != nullptr; }

  // The next line in [*begin, *end), valid until the next call; false when no line is left.
  bool next(const char** begin, const char** end) {
    for (;;) {
      char* start = buffer_.data() + position_;
      const std::size_t available = filled_ - position_;
      if (char* newline = static_cast<char*>(std::memchr(start, '\n', available))) {
        *begin = start;
        *end = newline;
        position_ += static_cast<std::size_t>(newline - start) + 1;
        ++lineNumber_;
        return true;
      }
      if (!refill()) {
        // The last line has no newline (refill may have moved it to the front).
        if (position_ == filled_) return false;
        *begin = buffer_.data() + position_;
        *end = buffer_.data() + filled_;
        position_ = filled_;
        ++lineNumber_;
        return true;
      }
    }
  }

  // Whether every line has been handed out (reads ahead when the buffer is empty). Not while a
  // read error waits to be reported by the next read.
  bool atEnd() {
    if (position_ < filled_) return false;
    return !refill() && readError_ == 0;
  }

  long lineNumber() const { return lineNumber_; }
  // The errno of a failed read (a directory, an I/O error), 0 when every read succeeded. A failed
  // read ends the lines like the end of the file does; it must not pass for one.
  int readError() const { return readError_; }

 private:
  static constexpr std::size_t kBlockSize = 1 << 18;

  // Keeps the unread tail, reads another block after it; false at the end of the file.
  bool refill() {
    if (!file_ || endOfFile_) return false;
    const std::size_t tail = filled_ - position_;
    if (position_ > 0) std::memmove(buffer_.data(), buffer_.data() + position_, tail);
    position_ = 0;
    filled_ = tail;
    if (buffer_.size() - filled_ < kBlockSize) buffer_.resize(filled_ + kBlockSize);
    errno = 0;
    const std::size_t got = std::fread(buffer_.data() + filled_, 1, buffer_.size() - filled_, file_);
    filled_ += got;
    if (got == 0) {
      endOfFile_ = true;
      if (std::ferror(file_)) readError_ = errno != 0 ? errno : EIO;
    }
    return got > 0;
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool endOfFile_ = false;
  int readError_ = 0;
  long lineNumber_ = 0;
};

DataLoader::DataLoader(const std::string& path) : path_(path), lines_(std::make_unique<LineReader>(path)) {}

DataLoader::~DataLoader() = default;

bool DataLoader::isOpen() const { return lines_->isOpen(); }

bool DataLoader::atEnd() const { return lines_->atEnd(); }

template <typename Emit>
Status DataLoader::readLines(int n, Emit emit) {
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
  if (lines_->readError() != 0) {
    return Status::error("cannot read " + path_ + ": " + std::strerror(lines_->readError()));
  }
  return Status::ok();
}

template <typename Container>
Status DataLoader::readInstancesInto(int n, Container* out) {
  return readLines(n, [&](const char* begin, const char* end, std::string* reason) {
    auto x = std::make_unique<Instance>();
    if (!parseDataLine(begin, end, &x->label, x->features.get(), reason, spareFeatures_)) return false;
    x->instanceId = nextInstanceId_++;
    // Parsed features are ascending, so the last index is the largest.
    const int largest = x->features->empty() ? 0 : static_cast<int>(x->features->pairs().back().index);
    if (dimension_ < largest + 1) dimension_ = largest + 1;
    out->push_back(x.release());
    return true;
  });
}

Status DataLoader::readData(int n, std::deque<Instance*>* out) { return readInstancesInto(n, out); }

Status DataLoader::readData(int n, std::vector<Instance*>* out) { return readInstancesInto(n, out); }

Status DataLoader::readInstances(int n, std::vector<instance>* out) {
  return readLines(n, [&](const char* begin, const char* end, std::string* reason) {
    out->emplace_back();
    if (parseDataLine(begin, end, &out->back().label, &out->back().features, reason)) return true;
    out->pop_back();
    return false;
  });
}
