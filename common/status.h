#pragma once

#include <string>
#include <utility>

namespace forest {

// The outcome of a library operation that can fail on outside input. Library code never prints or
// exits: it returns a Status whose message is complete (it names the file, and the line for text),
// and the program that owns the process prints it once and exits 1 (see common/program_entry.h).
class [[nodiscard]] Status {
 public:
  static Status ok() { return Status(); }
  static Status error(std::string message) { return Status(std::move(message)); }

  bool isOk() const { return failed_ == false; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace forest
