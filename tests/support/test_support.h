#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Path of a program of the suite in the build tree, e.g. programPath("forestScore").
std::string programPath(const std::string& name);
// Path of a data set of tests/data/, e.g. dataPath("heart_scale.train").
std::string dataPath(const std::string& name);
// Path of a file in the source tree, e.g. sourcePath("scripts/demo.sh").
std::string sourcePath(const std::string& relative);
// The path of the program name found on PATH (/usr/bin:/bin when PATH is unset), or "" when there
// is none.
std::string findOnPath(const std::string& name);

// A fresh directory under the system temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // path() / name as a string.
  std::string file(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Sets the environment variable name to value, or unsets it for nullopt, for the life of the
// object (the programs run meanwhile inherit it); what was there before comes back after.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, std::optional<std::string> value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

struct RunResult {
  int exitCode = -1;        // the exit status, or 128 + signal number when killed
  std::string out;          // standard output
  std::string err;          // standard error
  long peakResidentKb = 0;  // the most resident memory the program took, in kilobytes
};

// Runs program with args (no shell), in workDir when it is not empty, standard input from
// stdinPath (/dev/null when empty, none when kClosedStandardInput), and waits for it. Output is
// captured through temporary files.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& workDir = "", const std::string& stdinPath = "");
// As stdinPath of run: the program starts with descriptor 0 closed.
extern const char kClosedStandardInput[];
// Runs program like run, its standard output going to the existing file outputPath (/dev/full, say)
// instead of being captured: out stays empty.
RunResult runWithOutputTo(const std::string& outputPath, const std::string& program,
                          const std::vector<std::string>& args);

// Whether runInLimitedAddressSpace applies its limit: prlimit is there, and the build is not
// AddressSanitizer's, which reserves far more address space than such limits leave.
bool addressSpaceLimitApplies();
// Runs the suite's program (by name, as programPath takes it) with args under an address-space
// limit of bytes, through prlimit, in workDir when it is not empty. Where the limit does not apply
// (see above) the program runs without it, so that the test still checks its results.
RunResult runInLimitedAddressSpace(long long bytes, const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::string& workDir = "");

std::string readFile(const std::string& path);
// Relative path -> content of every regular file below dir, at any depth.
std::map<std::string, std::string> regularFilesBelow(const std::string& dir);
// The lines of text without their line ends.
std::vector<std::string> lines(const std::string& text);
// The number after "key= " in text (NaN when there is none).
double valueAfter(const std::string& text, const std::string& key);
// Checks the table forestFit -C prints on standard output (out): its header, one row per cost
// 2^-6 ... 2^6 in order, and the best line naming the first cost of the highest accuracy.
void expectCostSearchTable(const std::string& out);
// The lines of text without their line ends, sorted: a complete shuffle of a data file has exactly
// its lines.
std::vector<std::string> sortedLines(const std::string& text);
// The first n lines of text, each with its line end (all of text when it has fewer).
std::string firstLines(const std::string& text, int n);
// text compressed as one gzip member (at zlib's fastest level).
std::string gzipped(const std::string& text);
void writeFile(const std::string& path, const std::string& content);

}  // namespace testing_support
