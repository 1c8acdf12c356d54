#include "common/byte_source.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "common/file_util.h"

namespace forest {

namespace {

// Compressed bytes read from the file at a time.
constexpr std::size_t kCompressedBlock = 1 << 17;
// zlib's largest window, in the gzip wrapper only.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

bool startsWithGzipMagic(const char* data, std::size_t n) {
  return n >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
         static_cast<unsigned char>(data[1]) == 0x8b;
}

// Streaming gzip decompression: compressed bytes go in through inputArea()/supplied(), plain bytes
// come out of inflateInto(). A member that ends with more input after it is followed by the next.
class ByteSource::Inflater {
 public:
  Inflater() : input_(kCompressedBlock) {
    std::memset(&stream_, 0, sizeof stream_);
    initialised_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK;
  }
  ~Inflater() {
    if (initialised_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool initialised() const { return initialised_; }
  // Whether every compressed byte supplied so far has been used.
  bool hungry() const { return stream_.avail_in == 0; }
  // Whether the input ended inside a member now would mean the file is cut short.
  bool inMember() const { return inMember_; }

  char* inputArea() { return input_.data(); }
  std::size_t inputCapacity() const { return input_.size(); }
  // The first n bytes of inputArea() are the next compressed input. REQUIRES hungry().
  void supplied(std::size_t n) {
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
    stream_.avail_in = static_cast<uInt>(n);
  }
  void supplyCopy(const char* data, std::size_t n) {
    if (input_.size() < n) input_.resize(n);
    std::memcpy(input_.data(), data, n);
    supplied(n);
  }

  // Decompresses supplied input into [data, data + n) and returns the bytes produced, or -1 with
  // the reason in *error when the data is not gzip or is damaged. REQUIRES !hungry().
  long inflateInto(char* data, std::size_t n, std::string* error) {
    if (!inMember_) {
      if (started_) inflateReset(&stream_);
      started_ = inMember_ = true;
    }
    stream_.next_out = reinterpret_cast<Bytef*>(data);
    stream_.avail_out = static_cast<uInt>(n);
    const int result = inflate(&stream_, Z_NO_FLUSH);
    const long produced = static_cast<long>(n - stream_.avail_out);
    if (result == Z_STREAM_END) {
      inMember_ = false;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      *error = std::string("corrupt gzip data: ") +
               (stream_.msg != nullptr ? stream_.msg : zError(result));
      return -1;
    }
    return produced;
  }

 private:
  z_stream stream_;
  std::vector<char> input_;
  bool initialised_ = false;
  bool started_ = false;
  bool inMember_ = false;
};

ByteSource::ByteSource(const std::string& path) {
  if (isStandardStream(path)) {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ownsDescriptor_ = fd_ >= 0;
  }
}

ByteSource::~ByteSource() {
  if (ownsDescriptor_) close(fd_);
}

bool ByteSource::seekPlain(long long offset) {
  if (fd_ < 0) return false;
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  format_ = Format::kPlain;
  return true;
}

long ByteSource::readStored(char* data, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, data, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    error_ = std::strerror(errno);
    return -1;
  }
}

std::size_t ByteSource::read(char* data, std::size_t n) {
  if (fd_ < 0 || !error_.empty()) return 0;
  if (format_ == Format::kUnknown) {
    // The first bytes tell, not the name: kept as they are, or handed to the decompressor.
    std::size_t got = 0;
    for (long more = 1; got < 2 && more > 0; got += static_cast<std::size_t>(more)) {
      more = readStored(data + got, n - got);
      if (more < 0) return 0;
    }
    if (!startsWithGzipMagic(data, got)) {
      format_ = Format::kPlain;
      return got;
    }
    format_ = Format::kGzip;
    inflater_ = std::make_unique<Inflater>();
    if (!inflater_->initialised()) {
      error_ = "cannot start gzip decompression";
      return 0;
    }
    inflater_->supplyCopy(data, got);
  }
  if (format_ == Format::kPlain) {
    const long got = readStored(data, n);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  std::size_t produced = 0;
  while (produced < n) {
    if (inflater_->hungry()) {
      const long got = readStored(inflater_->inputArea(), inflater_->inputCapacity());
      if (got < 0) break;
      if (got == 0) {
        if (inflater_->inMember()) error_ = "truncated gzip data";
        break;
      }
      inflater_->supplied(static_cast<std::size_t>(got));
    }
    const long made = inflater_->inflateInto(data + produced, n - produced, &error_);
    if (made < 0) break;
    produced += static_cast<std::size_t>(made);
  }
  return produced;
}

}  // namespace forest
