#include "common/thread_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

TEST(ThreadCountTest, UnsetMeansTheProcessorsThisProcessMayUse) {
  int count = 0;
  ASSERT_TRUE(startThreads(readThreadSetting(nullptr), &count).isOk());
  EXPECT_EQ(count, availableProcessors());
  EXPECT_GE(count, 1);
}

TEST(ThreadCountTest, TheSettingGivesTheCountUpToFourPerProcessorAndABadValueIsAnError) {
  EXPECT_EQ(maximumThreads(), 4 * availableProcessors());
  const struct {
    const char* value;
    std::optional<int> count;
  } cases[] = {{"1", 1},
               {"4", 4},
               {"64", std::min(64, maximumThreads())},
               {"2147483647", maximumThreads()},
               {"0", std::nullopt},
               {"-2", std::nullopt},
               {"two", std::nullopt},
               {"4 ", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    int count = -7;
    const Status status = startThreads(readThreadSetting(c.value), &count);
    if (c.count) {
      EXPECT_TRUE(status.isOk()) << c.value;
      EXPECT_EQ(count, *c.count) << c.value;
    } else {
      EXPECT_FALSE(status.isOk()) << c.value;
      EXPECT_EQ(status.message(), std::string("FOREST_THREADS must be a whole number from 1 to "
                                              "2147483647, not \"") +
                                      c.value + "\"");
      EXPECT_EQ(count, -7) << c.value;
    }
  }
}

// Under an address-space limit that leaves no room for the stacks of more threads, the programs
// that run in parallel still do their work, on the threads that fit, with the outputs of one
// thread; the OpenMP runtime never ends them with a message of its own. (AddressSanitizer reserves
// more address space than the limit leaves, so the test runs in plain builds only.)
TEST(ThreadCountTest, UnderAnAddressSpaceLimitTheProgramsRunOnTheThreadsThatFit) {
  if (!addressSpaceLimitApplies()) GTEST_SKIP() << "needs prlimit, without AddressSanitizer";
  TempDir dir;
  const std::string data = dataPath("heart_scale");
  const struct {
    std::string program;
    std::vector<std::string> args;  // the output's name follows
    std::vector<std::string> outputs;
  } cases[] = {
      {"forestFit", {"-s", "2", "-S", "1", data}, {""}},
      {"forestGrow", {data, "100", "3"}, {"/metainfo.txt", "/random", "/tree1/r", "/tree2/r_0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    std::vector<std::string> free = c.args;
    free.push_back(dir.file(c.program + ".free"));
    std::vector<std::string> limited = c.args;
    limited.push_back(dir.file(c.program + ".limited"));
    {
      const ScopedEnvironmentVariable threads("FOREST_THREADS", "1");
      ASSERT_EQ(run(programPath(c.program), free).exitCode, 0);
    }
    const ScopedEnvironmentVariable threads("FOREST_THREADS", "4");
    const RunResult result = runInLimitedAddressSpace(20000000, c.program, limited);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Nothing but the seed that closes the summary of a program that draws.
    EXPECT_TRUE(std::regex_match(result.err, std::regex("(seed= [0-9]+\n)?"))) << result.err;
    for (const std::string& output : c.outputs) {
      EXPECT_EQ(readFile(dir.file(c.program + ".limited" + output)),
                readFile(dir.file(c.program + ".free" + output)))
          << output;
    }
  }
}

// A count far beyond the processors (a mistyped FOREST_THREADS) runs on four threads a processor:
// the programs do their work with the outputs of one thread, and neither take the machine's
// process ids nor end in the OpenMP runtime's own message.
TEST(ThreadCountTest, AHugeCountRunsOnTheCappedThreadsWithTheOutputsOfOne) {
  TempDir dir;
  const std::string data = dataPath("heart_scale");
  for (const char* threads : {"1", "2147483647"}) {
    const ScopedEnvironmentVariable setting("FOREST_THREADS", std::string(threads));
    const RunResult fitted =
        run(programPath("forestFit"),
            {"-q", "1", "-s", "2", "-S", "1", data, dir.file(std::string("model.") + threads)});
    EXPECT_EQ(fitted.exitCode, 0) << fitted.err;
    const RunResult grown = run(programPath("forestGrow"),
                                {data, "100", "3", dir.file(std::string("index.") + threads)});
    EXPECT_EQ(grown.exitCode, 0) << grown.err;
    EXPECT_EQ(grown.err, "seed= 1\n");
  }
  EXPECT_EQ(readFile(dir.file("model.2147483647")), readFile(dir.file("model.1")));
  EXPECT_EQ(regularFilesBelow(dir.file("index.2147483647")),
            regularFilesBelow(dir.file("index.1")));
}

TEST(ThreadCountTest, AStepGetsAThreadPerShareOfItsWorkUpToThoseAvailable) {
  constexpr std::size_t share = kNonZerosPerThread;
  const struct {
    int available;
    std::size_t work;
    int used;
  } cases[] = {{15, 0, 1},         {15, share - 1, 1},    {15, share, 2},
               {15, 3 * share, 4}, {15, 100 * share, 15}, {1, 100 * share, 1},
               {0, 100 * share, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(threadsForWork(c.available, c.work, share), c.used)
        << c.available << " threads, " << c.work << " units of work";
  }
}

TEST(ThreadCountTest, AFileGetsAThreadPerShareOfItsBytesAndAPipeOne) {
  TempDir dir;
  writeFile(dir.file("small"), "1 1:1\n");
  std::filesystem::resize_file(dir.file("small"), kTextBytesPerThread - 1);
  writeFile(dir.file("large"), "1 1:1\n");
  std::filesystem::resize_file(dir.file("large"), 2 * kTextBytesPerThread);
  EXPECT_EQ(threadsForFile(15, dir.file("small")), 1);
  EXPECT_EQ(threadsForFile(15, dir.file("large")), 3);
  EXPECT_EQ(threadsForFile(2, dir.file("large")), 2);
  EXPECT_EQ(threadsForFile(15, "-"), 1);
  EXPECT_EQ(threadsForFile(15, dir.file("missing")), 1);
}

}  // namespace
