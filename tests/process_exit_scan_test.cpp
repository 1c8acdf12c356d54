// Only the program entry (common/program_entry.*) and the mains end the process: the libraries
// return a Status to their caller. This test reads the libraries' sources and fails on a call that
// would end the process from inside them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The folders of the libraries, relative to the source tree.
const char* const kLibraryFolders[] = {"common", "model", "solvers", "index", "train", "tools"};

// Whether a line of code calls exit, fatal or exitOnError. A line comment does not count; nor does
// an identifier that merely ends in one of the names (_exit in the staging's signal handler comes
// after the signal is raised again with its default action: the signal ends the process).
bool endsTheProcess(const std::string& line) {
  static const std::regex call(R"((^|[^A-Za-z0-9_])(exit|fatal|exitOnError)\s*\()");
  const std::string code = line.substr(0, line.find("//"));
  return std::regex_search(code, call);
}

// Whether path may end the process: the entry point and the mains.
bool mayEndTheProcess(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string stem = path.stem().string();
  return stem == "program_entry" ||
         (name.size() > 9 && name.compare(name.size() - 9, 9, "_main.cpp") == 0);
}

TEST(ProcessExitScanTest, TheMatcherFindsTheCallsThatEndTheProcessAndNothingElse) {
  const struct {
    const char* line;
    bool hit;
  } cases[] = {
      {"  std::exit(1);", true},
      {"exit (2);", true},
      {"    fatal(\"cannot open \" + path);", true},
      {"  exitOnError(loader.readData(1000, &chunk));", true},
      {"if (bad) forest::fatal(message);", true},
      {"  _exit(128 + signal);", false},
      {"  std::atexit(cleanUp);", false},
      {"  onExit(status);", false},
      {"  return status;  // the caller decides whether to exit(1)", false},
      {"// end in the OpenMP runtime's own fatal message", false},
  };
  for (const auto& c : cases) EXPECT_EQ(endsTheProcess(c.line), c.hit) << c.line;
}

TEST(ProcessExitScanTest, NoLibrarySourceEndsTheProcess) {
  int scanned = 0;
  std::vector<std::string> hits;
  for (const char* folder : kLibraryFolders) {
    const fs::path root = testing_support::sourcePath(folder);
    ASSERT_TRUE(fs::is_directory(root)) << root;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
        continue;
      if (mayEndTheProcess(path)) continue;
      ++scanned;
      std::ifstream in(path);
      ASSERT_TRUE(in) << path;
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        if (endsTheProcess(line))
          hits.push_back(fs::relative(path, testing_support::sourcePath("")).string() + ":" +
                         std::to_string(number) + ": " + line);
      }
    }
  }
  // The folders were found and hold the libraries' sources.
  EXPECT_GT(scanned, 100);
  std::string report;
  for (const std::string& hit : hits) report += hit + "\n";
  EXPECT_TRUE(hits.empty()) << "library code that ends the process (return a Status instead):\n"
                            << report;
}

}  // namespace
