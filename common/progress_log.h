#pragma once

#include <functional>
#include <ostream>
#include <streambuf>

namespace forest {

// Progress for a person watching a long step: lines on a stream (standard error, as the programs
// use it), at most one per second, so that a fast loop does not flood the terminal and a slow one
// still shows it is alive. The caller asks due() before it forms a line.
class ProgressLog {
 public:
  using Clock = std::function<double()>;
  // A monotonic clock, in seconds.
  static double steadySeconds();

  // Lines go to out (borrowed), at least minimumGap seconds apart, timed by clock.
  explicit ProgressLog(std::ostream& out, double minimumGap = 1.0, Clock clock = steadySeconds);
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;

  // Whether a line may be written now: minimumGap seconds after the last due() that said yes (or
  // after construction). A yes starts the next gap.
  bool due();
  std::ostream& stream() { return out_; }
  // Seconds since construction.
  double elapsedSeconds() const { return clock_() - start_; }

 private:
  std::ostream& out_;
  double minimumGap_;
  Clock clock_;
  double start_;
  double last_;
};

// An output stream that discards everything written to it: where silenced output goes.
class DiscardingStream : public std::ostream {
 public:
  DiscardingStream() : std::ostream(nullptr) { rdbuf(&discard_); }

 private:
  class DiscardBuffer : public std::streambuf {
   protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  DiscardBuffer discard_;
};

}  // namespace forest
