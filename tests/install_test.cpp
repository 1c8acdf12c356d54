// cmake --install puts the six programs in PREFIX/bin, where they run without the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

using namespace testing_support;

namespace {

TEST(InstallTest, InstallsTheSixProgramsIntoBinUnderThePrefix) {
  TempDir prefix;
  // The explicit prefix overrides the one the build was configured with, so nothing lands outside
  // the temporary directory.
  const RunResult install = run(
      FOREST_CMAKE_COMMAND, {"--install", FOREST_BUILD_DIR, "--prefix", prefix.path().string()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  for (const std::string name :
       {"forestMix", "forestGrow", "forestFit", "forestScore", "forestScoreTrace", "forestClass"}) {
    const std::string installed = (prefix.path() / "bin" / name).string();
    // A missing program ends the test here, because running it could only fail again.
    ASSERT_TRUE(std::filesystem::is_regular_file(installed)) << installed;
    const RunResult version = run(installed, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << name << ": " << version.err;
    // Compares the whole output, so an extra line or a missing final newline fails too.
    EXPECT_EQ(version.out, name + " " + FOREST_VERSION + "\n");
  }
}

}  // namespace
