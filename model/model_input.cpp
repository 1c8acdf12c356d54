#include "model/model_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <string_view>
#include <vector>

#include "common/file_util.h"

namespace forest {

// The bytes of a file descriptor, a block at a time, keeping the errno of a failed read.
class ModelInput::Text : public std::streambuf {
 public:
  Text(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~Text() override {
    if (owned_) close(fd_);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  // The errno of the read that failed; 0 while none has.
  int error() const { return error_; }

  // Makes the bytes not yet taken at least n, unless the text ends (or a read fails) first; false
  // then. They stay to be taken.
  bool fill(std::size_t n) {
    const std::size_t unread = static_cast<std::size_t>(egptr() - gptr());
    if (unread >= n) return true;
    if (unread > 0) std::memmove(buffer_.data(), gptr(), unread);
    if (buffer_.size() < n + kBlockBytes) buffer_.resize(n + kBlockBytes);
    std::size_t have = unread;
    while (have < n && error_ == 0) {
      const ssize_t got = read(fd_, buffer_.data() + have, buffer_.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = errno;
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + have);
    return have >= n;
  }

  // The bytes read ahead and not yet taken.
  std::string_view ahead() const {
    return std::string_view(gptr(), static_cast<std::size_t>(egptr() - gptr()));
  }

 protected:
  int_type underflow() override {
    if (!fill(1)) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t(1) << 16;
  int fd_;
  bool owned_;
  int error_ = 0;
  std::vector<char> buffer_;
};

ModelInput::ModelInput() : stream_(nullptr) {}

ModelInput::~ModelInput() = default;

Status ModelInput::open(const std::string& path) {
  path_ = path;
  if (isStandardStream(path)) {
    text_ = std::make_unique<Text>(STDIN_FILENO, false);
  } else {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::error("read model fails");
    text_ = std::make_unique<Text>(fd, true);
  }
  stream_.rdbuf(text_.get());
  return Status::ok();
}

bool ModelInput::firstTokenIs(const std::string& token) {
  stream_ >> std::ws;
  // The token, and the byte after it unless the text ends there.
  text_->fill(token.size() + 1);
  const std::string_view ahead = text_->ahead();
  if (ahead.substr(0, token.size()) != token) return false;
  return ahead.size() == token.size() ||
         std::isspace(static_cast<unsigned char>(ahead[token.size()]));
}

Status ModelInput::finish(const Status& parsed) const {
  if (text_ && text_->error() != 0) {
    return Status::error("cannot read " + path_ + ": " + systemErrorText(text_->error()));
  }
  return parsed;
}

}  // namespace forest
