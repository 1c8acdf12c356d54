#include "common/program_entry.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

#include "common/descriptor_buffer.h"
#include "common/quoted_input.h"
#include "common/staging.h"

namespace forest {

#ifndef FOREST_VERSION
#error "FOREST_VERSION must be defined by the build (the CMake project version)"
#endif

namespace {

// getopt_long's code for --version; above every char so that no option letter takes it.
constexpr int kVersionCode = 256;

// The buffer under std::cout while runProgram runs, which keeps the reason of a failed write for
// closeStandardOutput; null outside runProgram.
DescriptorBuffer* standardOutputBuffer = nullptr;

// Gives each of descriptors 0, 1 and 2 that the program was started without a stand-in, /dev/null
// opened the other way round (write-only for input, read-only for output): no file the program
// opens then takes the number and is read or written as a standard stream by mistake, and reading
// or writing the stream still fails with the system's reason, "Bad file descriptor".
void holdClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, which is fd once the ones below it are held.
    const int standIn = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (standIn >= 0 && standIn != fd) {
      dup2(standIn, fd);
      close(standIn);
    }
  }
}

// Puts std::cout on a DescriptorBuffer of descriptor 1 for its lifetime (line-buffered on a
// terminal, as the C library's stream is), and back on its own buffer after.
class StandardOutputThroughDescriptor {
 public:
  StandardOutputThroughDescriptor() : buffer_(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1) {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = std::cout.rdbuf(&buffer_);
    standardOutputBuffer = &buffer_;
  }
  ~StandardOutputThroughDescriptor() {
    std::cout.flush();
    std::cout.rdbuf(saved_);
    standardOutputBuffer = nullptr;
  }
  StandardOutputThroughDescriptor(const StandardOutputThroughDescriptor&) = delete;
  StandardOutputThroughDescriptor& operator=(const StandardOutputThroughDescriptor&) = delete;

 private:
  DescriptorBuffer buffer_;
  std::streambuf* saved_ = nullptr;
};

std::ostream& usageStream(const ProgramInterface& program) {
  return program.usageStream == UsageStream::kStandardOutput ? std::cout : std::cerr;
}

// The lines of a message: none when it is empty, else the message itself.
std::vector<std::string> messageLines(const std::string& message) {
  return message.empty() ? std::vector<std::string>() : std::vector<std::string>{message};
}

// Ends a run that failed: its lines (none, or the lines of one message) on standard error, exit
// status 1. Standard output is flushed first so that what the run printed comes before them. The
// control bytes of the paths a line names are escaped, so that a crafted name cannot drive the
// terminal or forge a line.
int fail(const std::vector<std::string>& lines) {
  std::cout.flush();
  for (const std::string& line : lines) std::cerr << escapeControlBytes(line) << '\n';
  std::cerr.flush();
  return 1;
}

// The same for a message of one line (none when it is empty).
int fail(const std::string& message) { return fail(messageLines(message)); }

// A command line that cannot be used: its message, then the usage text.
int failWithUsage(const ProgramInterface& program, const std::vector<std::string>& lines) {
  const int status = fail(lines);
  usageStream(program) << program.usage;
  usageStream(program).flush();
  return status;
}

int failWithUsage(const ProgramInterface& program, const std::string& message) {
  return failWithUsage(program, messageLines(message));
}

// Ends a run that succeeded: exit status status, unless standard output cannot take what was
// written.
int succeed(int status = 0) {
  const Status closed = closeStandardOutput();
  if (!closed.isOk()) return fail(closed.message());
  return status;
}

}  // namespace

std::vector<std::string> unexpectedArgumentLines(const CommandLine& line, std::size_t maximum) {
  const std::vector<std::string>& arguments = line.arguments;
  if (arguments.size() <= maximum) return {};
  std::vector<std::string> lines{"unexpected argument: " + arguments[maximum]};
  // Options end at the first argument, so an option given after one became an argument itself.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].size() > 1 && arguments[i][0] == '-') {
      lines.push_back("options come before the arguments: put " + arguments[i] + " before " +
                      arguments[0]);
      break;
    }
  }
  return lines;
}

Status splitCommandLine(int argc, char** argv, const std::string& optionLetters,
                        CommandLine* line) {
  // "+" stops at the first argument that is not an option, without reordering argv; ":" makes a
  // missing value come back as ':' instead of a message from getopt itself.
  std::string shortOptions = "+:h";
  for (char letter : optionLetters) (shortOptions += letter) += ':';
  const option longOptions[] = {{"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, kVersionCode},
                                {nullptr, 0, nullptr, 0}};
  *line = CommandLine();
  opterr = 0;
  optind = 0;  // 0, not 1: glibc then also forgets where an earlier scan stopped within a word
  for (int code;
       (code = getopt_long(argc, argv, shortOptions.c_str(), longOptions, nullptr)) != -1;) {
    if (code == 'h') {
      line->helpAsked = true;
    } else if (code == kVersionCode) {
      line->versionAsked = true;
    } else if (code == ':') {
      return Status::error("");
    } else if (code == '?') {
      // optopt holds the letter of an unknown short option and 0 for an unknown long one.
      const std::string option =
          optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
      return Status::error("unknown option: " + option);
    } else {
      line->options.emplace_back(static_cast<char>(code), optarg);
    }
  }
  line->arguments.assign(argv + optind, argv + argc);
  return Status::ok();
}

int runProgram(int argc, char** argv, const ProgramInterface& program, const ProgramSteps& steps) {
  holdClosedStandardDescriptors();
  // The C library's stream forgets why a write failed once it has failed; this buffer does not.
  const StandardOutputThroughDescriptor standardOutput;
  CommandLine line;
  const Status split = splitCommandLine(argc, argv, program.optionLetters, &line);
  if (!split.isOk()) return failWithUsage(program, split.message());
  line.settings = settingsFromEnvironment();
  if (line.helpAsked) {
    std::cout << program.usage;
    return succeed();
  }
  if (line.versionAsked) {
    std::cout << program.name << ' ' << FOREST_VERSION << '\n';
    return succeed();
  }
  if (line.arguments.size() < program.minimumArguments) return failWithUsage(program, "");
  const std::vector<std::string> unexpected =
      unexpectedArgumentLines(line, program.maximumArguments);
  if (!unexpected.empty()) return failWithUsage(program, unexpected);
  installStagingCleanup();
  try {
    const Status read = steps.readCommandLine(line);
    if (!read.isOk()) return failWithUsage(program, read.message());
    const Status done = steps.run();
    if (!done.isOk()) return fail(done.message());
  } catch (const std::bad_alloc&) {
    return fail("out of memory while " + program.activity);
  } catch (const std::length_error&) {
    // A container asked for more elements than it can ever hold: the same failure, found sooner.
    return fail("out of memory while " + program.activity);
  } catch (const std::exception& error) {
    // Whatever else escapes the program's own checks still ends as a failure with a message, not
    // an abort, and after the scoped owners have cleaned up.
    return fail(error.what());
  }
  return succeed(steps.successStatus ? steps.successStatus() : 0);
}

Status closeStandardOutput() {
  // The first flush that fails sets errno; later ones find nothing to write and leave the error
  // flag alone, so the reason is taken from the first. Outside runProgram, an earlier failed write
  // of the C library's stream leaves its flag set without a reason that is still known.
  errno = 0;
  const bool flushed = std::cout.flush().good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  int reason = errno;
  // Under runProgram a failed write, however long ago, left its reason in the buffer.
  if (standardOutputBuffer != nullptr && standardOutputBuffer->error() != 0) {
    reason = standardOutputBuffer->error();
  }
  // The descriptor is closed and the stream left open: closing the stream would leave it dangling
  // for the flushes that run at exit, and it is empty by now. A descriptor that was never open
  // (EBADF) is a failure only when something was written, which the flush has found already.
  const bool closed = close(STDOUT_FILENO) == 0 || errno == EBADF;
  if (flushed && !closed) reason = errno;
  if (flushed && closed) return Status::ok();
  return Status::error(std::string("cannot write standard output: ") +
                       (reason != 0 ? std::strerror(reason) : "write error"));
}

}  // namespace forest
