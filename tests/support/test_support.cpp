/*
 * Gives the tests their surroundings: paths, temporary directories, environment variables, file
 * and text helpers, and a way to run programs and look at their results. The run functions all end
 * in runWithOutput, which sends the program's output to files, waits for its end and returns exit
 * code, texts and peak memory together. Temporary directories and environment variables are tied
 * to the lifetime of an object, whose destructor undoes the change.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

// Handed to posix_spawn, so a started program sees the variables that a ScopedEnvironmentVariable
// holds at that moment.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

std::string programPath(const std::string& name) {
  return (fs::path(FOREST_PROGRAM_DIR) / name).string();
}

std::string dataPath(const std::string& name) {
  return (fs::path(FOREST_DATA_DIR) / name).string();
}

std::string sourcePath(const std::string& relative) {
  return (fs::path(FOREST_SOURCE_DIR) / relative).string();
}

// The first folder with an entry of that name wins, and the result is empty when there is none.
// Empty entries of PATH are skipped.
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && fs::exists(candidate)) return candidate.string();
  }
  return "";
}

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("forest-test-" + std::to_string(random()));
    // create_directory returns false for a directory that already exists, so true means that this
    // object made it and may delete it at the end. Other failures throw at once.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is needed because an exception leaving a destructor would end
  // the whole test program.
  fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return (path_ / name).string(); }

const char kClosedStandardInput[] = "<closed standard input>";

namespace {

// The spawned program shares this process's memory until it runs its own, and the kernel carries
// the peak resident memory of that shared memory over into the program's: the test's own peak
// (files of an earlier test read whole) would count as the program's. Lowers this process's
// resident memory and its peak to what it holds now (clear_refs 5, from Linux 4.0 on).
void resetPeakResidentMemory() {
  // Hands free heap pages back to the kernel first, so that the peak is reset to a lower level.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// run, with standard output written to outputPath when it is not empty (and then not captured).
RunResult runWithOutput(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workDir, const std::string& stdinPath,
                        const std::string& outputPath) {
  // Files instead of pipes let the program write any amount without blocking while nobody reads.
  // They vanish with this object, so they are read before the return.
  TempDir capture;
  std::string outPath = outputPath.empty() ? capture.file("stdout") : outputPath;
  std::string errPath = capture.file("stderr");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinPath == kClosedStandardInput) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_addopen(
        &actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
  }
  // A given outputPath is opened without being created or emptied, so it must already exist; if it
  // cannot be opened, the spawn fails.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                   outputPath.empty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The actions run in the order they were added, so relative paths for input and output are
  // resolved before the change of directory, but a relative program path after it.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  RunResult result;
  resetPeakResidentMemory();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = "cannot start " + program;
    return result;
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage would give the largest peak among
  // all children waited for so far. Linux counts ru_maxrss in kilobytes.
  wait4(pid, &status, 0, &usage);
  result.peakResidentKb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // Follows the shells' convention: a program ended by SIGTERM, 15, gives 143.
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  if (outputPath.empty()) result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& workDir, const std::string& stdinPath) {
  return runWithOutput(program, args, workDir, stdinPath, "");
}

RunResult runWithOutputTo(const std::string& outputPath, const std::string& program,
                          const std::vector<std::string>& args) {
  return runWithOutput(program, args, "", "", outputPath);
}

namespace {
const char* const kPrlimit = "/usr/bin/prlimit";
}  // namespace

bool addressSpaceLimitApplies() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves a huge range of addresses for its shadow memory, so a program built
  // with it could not start under such a limit.
  return false;
#else
  return std::filesystem::exists(kPrlimit);
#endif
}

RunResult runInLimitedAddressSpace(long long bytes, const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::string& workDir) {
  // Unlike run, this takes the bare name of a built program. Where no limit can be set the program
  // still runs, so a test that depends on the limit has to ask addressSpaceLimitApplies first.
  if (!addressSpaceLimitApplies()) return run(programPath(program), args, workDir);
  // prlimit sets the limit on itself and then becomes the program, which leaves the test process
  // unlimited.
  std::vector<std::string> limited = {"--as=" + std::to_string(bytes), programPath(program)};
  limited.insert(limited.end(), args.begin(), args.end());
  return run(kPrlimit, limited, workDir);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  // A newline at the end adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
  // three.
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> result = lines(text);
  std::sort(result.begin(), result.end());
  return result;
}

double valueAfter(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key + "= ");
  // Takes the first match, even inside a longer key. The 2 skips "= ", and stod stops after the
  // number. NaN for a missing key equals nothing, so a comparison with it fails.
  return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + key.size() + 2));
}

std::string firstLines(const std::string& text, int n) {
  std::size_t end = 0;
  for (int k = 0; k < n && end < text.size(); ++k) {
    const std::size_t newline = text.find('\n', end);
    // The newline is kept: two lines of "a\nb\nc" are "a\nb\n". A text with fewer lines comes back
    // whole.
    end = newline == std::string::npos ? text.size() : newline + 1;
  }
  return text.substr(0, end);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A file that cannot be opened gives an empty string, not an error.
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> regularFilesBelow(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), dir).string()] =
          readFile(entry.path().string());
  }
  return files;
}

std::string gzipped(const std::string& text) {
  z_stream stream{};
  // Adding 16 to the window size of 15 bits asks zlib for a gzip header and trailer instead of its
  // own.
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("cannot start gzip compression");
  }
  // deflateBound gives room for the worst case, so a single call with Z_FINISH can complete the
  // stream.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked only after deflateEnd, so that the stream's memory is freed before a throw too.
  if (result != Z_STREAM_END) throw std::runtime_error("gzip compression failed");
  return out;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

namespace {

void setOrUnset(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     std::optional<std::string> value)
    : name_(std::move(name)) {
  // The old value is copied before the change, since setenv may invalidate the pointer from
  // getenv. If there was none, saved_ stays empty and the destructor unsets the variable again.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  setOrUnset(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() { setOrUnset(name_, saved_); }

void expectCostSearchTable(const std::string& out) {
  const std::vector<std::string> printed = lines(out);
  // A header, 13 rows for the costs 2^-6 to 2^6 and the line with the best cost. A failure here
  // leaves only this function, and the calling test goes on.
  ASSERT_EQ(printed.size(), 15u) << out;
  EXPECT_EQ(printed[0], "cost accuracy standard_deviation");
  double best = -1;
  std::string bestCost;
  for (int e = -6; e <= 6; ++e) {
    std::istringstream row(printed[e + 7]);
    double cost = 0, accuracy = 0, deviation = 0;
    row >> cost >> accuracy >> deviation;
    EXPECT_EQ(cost, std::ldexp(1.0, e));
    // On a tie the smaller cost stays the best, as the rows go upwards.
    if (accuracy > best) {
      best = accuracy;
      // The cost is kept as printed, so the last line must repeat it character for character.
      bestCost = printed[e + 7].substr(0, printed[e + 7].find(' '));
    }
  }
  EXPECT_EQ(printed[14].rfind("best cost= " + bestCost + " accuracy= ", 0), 0u) << printed[14];
}

}  // namespace testing_support
