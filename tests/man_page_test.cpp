// Every program's man page installs with cmake --install, renders with man -l, and names every
// option and environment variable of the program's own usage text (its --help), so that a page
// falls behind the program the moment an option is added.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kPrograms = {"forestFit",   "forestGrow",       "forestMix",
                                            "forestScore", "forestScoreTrace", "forestClass"};

// The man program on PATH (Debian package man-db), empty when there is none.
std::string manCommand() { return findOnPath("man"); }

// The options (-x, --long) and environment variables (FOREST_...) that text names as words.
std::set<std::string> namedOptions(const std::string& text) {
  static const std::regex option(R"((^|[^\w-])(--?[A-Za-z][\w-]*|FOREST_[A-Z_]+)(?![\w-]))");
  std::set<std::string> names;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), option);
       match != std::sregex_iterator(); ++match) {
    const std::string name = (*match)[2];
    // A single dash takes one letter: "-s" is an option, "-well" in prose is not.
    if (name[0] == 'F' || name[1] == '-' || name.size() == 2) names.insert(name);
  }
  return names;
}

// The page as man shows it, in plain ASCII without overstriking.
std::string rendered(const std::string& page) {
  ScopedEnvironmentVariable locale("LC_ALL", "C");
  ScopedEnvironmentVariable width("MANWIDTH", "120");
  ScopedEnvironmentVariable pager("MANPAGER", "cat");
  const RunResult shown = run(manCommand(), {"-l", page});
  EXPECT_EQ(shown.exitCode, 0) << page << ": " << shown.err;
  return shown.out;
}

// Checks that every page of manDir renders and names each option of its program's usage text.
void expectPagesNameTheUsage(const fs::path& manDir) {
  ASSERT_FALSE(manCommand().empty()) << "man is not installed (Debian package man-db)";
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    const fs::path page = manDir / (program + ".1");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    const RunResult help = run(programPath(program), {"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::set<std::string> usage = namedOptions(help.out + help.err);
    const std::string text = rendered(page.string());
    EXPECT_NE(text.find("NAME"), std::string::npos) << text;
    EXPECT_NE(text.find(program), std::string::npos) << text;
    const std::set<std::string> documented = namedOptions(text);
    for (const std::string& name : usage) {
      EXPECT_EQ(documented.count(name), 1u) << page << " does not name " << name;
    }
  }
}

TEST(ManPageTest, InstalledPagesNameEveryOptionOfTheUsageText) {
  TempDir prefix;
  const RunResult install = run(
      FOREST_CMAKE_COMMAND, {"--install", FOREST_BUILD_DIR, "--prefix", prefix.path().string()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  expectPagesNameTheUsage(prefix.path() / "share" / "man" / "man1");
}

// The copies a build without pandoc installs must keep up with the programs too.
TEST(ManPageTest, ShippedPagesNameEveryOptionOfTheUsageText) {
  expectPagesNameTheUsage(fs::path(FOREST_SOURCE_DIR) / "docs" / "man");
}

TEST(ManPageTest, NamedOptionsAreWholeWords) {
  EXPECT_EQ(namedOptions("-s method : set (-S 1) [-q quiet] --help, FOREST_SEED=1"),
            (std::set<std::string>{"-s", "-S", "-q", "--help", "FOREST_SEED"}));
  EXPECT_EQ(namedOptions("one-vs-rest 2^-6 -1 -well x-y"), std::set<std::string>{});
}

}  // namespace
