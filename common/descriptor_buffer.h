#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

namespace forest {

// An output stream buffer on a file descriptor that remembers why a write failed (errno), which a
// standard file stream does not tell. The descriptor stays open. Line-buffered, it also writes out
// at every line end, as the C library does for a terminal.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd, bool lineBuffered = false)
      : fd_(fd), lineBuffered_(lineBuffered), buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

  // The errno of the first failed write; 0 while every write succeeded.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
      if (lineBuffered_ && traits_type::to_char_type(c) == '\n' && !drain()) {
        return traits_type::eof();
      }
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    const std::size_t size = static_cast<std::size_t>(n);
    if (n <= epptr() - pptr()) {
      std::memcpy(pptr(), data, size);
      pbump(static_cast<int>(n));
      if (lineBuffered_ && std::memchr(data, '\n', size) != nullptr && !drain()) return 0;
      return n;
    }
    // Large pieces go straight to the file.
    return drain() && writeAll(data, size) ? n : 0;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const bool ok = writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
  }
  bool writeAll(const char* data, std::size_t n) {
    while (n > 0 && error_ == 0) {
      const ssize_t written = ::write(fd_, data, n);
      if (written < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      data += written;
      n -= static_cast<std::size_t>(written);
    }
    return error_ == 0;
  }

  int fd_;
  bool lineBuffered_;
  std::vector<char> buffer_;
  int error_ = 0;
};

}  // namespace forest
