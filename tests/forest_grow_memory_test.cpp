// forestGrow within FOREST_MEMORY: its peak resident memory stays within the budget, and the index
// is byte for byte the same for any budget and thread count, in either block layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

RunResult forestGrow(const std::optional<std::string>& threads,
                     const std::optional<std::string>& memory,
                     const std::vector<std::string>& args) {
  const ScopedEnvironmentVariable threadSetting("FOREST_THREADS", threads);
  const ScopedEnvironmentVariable memorySetting("FOREST_MEMORY", memory);
  return run(programPath("forestGrow"), args);
}

// rows instances of 40 features of short text (about 300 bytes a line, which take some 1.3 kB
// once parsed and written as random file records).
void writeData(const std::string& path, int rows) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> step(1, 100);
  const char* const values[] = {"1", "-1", "0.5", "-0.5", "2"};
  std::ofstream out(path);
  for (int i = 0; i < rows; ++i) {
    out << (random() % 2 == 0 ? 1 : -1);
    int index = 0;
    for (int j = 0; j < 40; ++j)
      out << ' ' << (index += step(random)) << ':' << values[random() % 5];
    out << '\n';
  }
}

TEST(ForestGrowMemoryTest, PeakMemoryStaysWithinAThirdOfWhatSixTreesAtOnceTake) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory is no part of the budget";
#endif
  TempDir dir;
  // About 35 MB: 6 stretches of 20,000 instances, each taking some 27 MB while its tree is built,
  // so that unbounded on 6 threads the build takes several times the memory of one.
  writeData(dir.file("data"), 120000);
  const std::vector<std::string> args = {dir.file("data"), "20000", "10"};
  std::vector<std::string> freeArgs = args;
  freeArgs.push_back(dir.file("free"));
  const RunResult free = forestGrow("6", std::nullopt, freeArgs);
  ASSERT_EQ(free.exitCode, 0) << free.err;
  const long long budget = free.peakResidentKb * 1024LL / 3;
  std::vector<std::string> boundedArgs = args;
  boundedArgs.push_back(dir.file("bounded"));
  const RunResult bounded = forestGrow("6", std::to_string(budget), boundedArgs);
  ASSERT_EQ(bounded.exitCode, 0) << bounded.err;
  EXPECT_LE(bounded.peakResidentKb * 1024LL, budget)
      << "unbounded " << free.peakResidentKb << " kB, bounded " << bounded.peakResidentKb << " kB";
  EXPECT_EQ(bounded.err.find("warning"), std::string::npos) << bounded.err;
  EXPECT_EQ(bounded.out, free.out);
  EXPECT_TRUE(regularFilesBelow(dir.file("bounded")) == regularFilesBelow(dir.file("free")));
}

// Under an address-space limit the default budget is half of it, and the build on many threads
// holds to it: the allocator's arenas, which each reserve 64 MB of addresses, are capped so that
// they leave room for the memory the budget allows.
TEST(ForestGrowMemoryTest, UnderAnAddressSpaceLimitTheDefaultBudgetHolds) {
  if (!addressSpaceLimitApplies()) GTEST_SKIP() << "needs prlimit, without AddressSanitizer";
  TempDir dir;
  writeData(dir.file("data"), 60000);  // 3 stretches of 20,000
  const ScopedEnvironmentVariable threads("FOREST_THREADS", "6");
  const ScopedEnvironmentVariable memory("FOREST_MEMORY", std::nullopt);
  const long long limit = 160LL << 20;
  const RunResult limited = runInLimitedAddressSpace(
      limit, "forestGrow", {dir.file("data"), "20000", "10", dir.file("limited")});
  ASSERT_EQ(limited.exitCode, 0) << limited.err;
  EXPECT_EQ(limited.err.find("warning"), std::string::npos) << limited.err;
  EXPECT_LE(limited.peakResidentKb * 1024LL, limit / 2);
  const RunResult free =
      forestGrow("6", std::nullopt, {dir.file("data"), "20000", "10", dir.file("free")});
  ASSERT_EQ(free.exitCode, 0) << free.err;
  EXPECT_TRUE(regularFilesBelow(dir.file("limited")) == regularFilesBelow(dir.file("free")));
}

TEST(ForestGrowMemoryTest, IndexIsTheSameForAnyBudgetAndThreadCountAndForACompressedCopy) {
  TempDir dir;
  const std::string data = dataPath("digits.train");  // 15 trees of 100
  writeFile(dir.file("data.gz"), gzipped(readFile(data)));
  const struct {
    const char* threads;
    const char* memory;  // "1": below one stretch, so one tree at a time
    bool compressed;
    const char* layout;
  } cases[] = {
      {"1", "1", false, "packed"},   {"8", "1", false, "packed"}, {"8", "64G", false, "packed"},
      {"3", "20M", false, "packed"}, {"1", "1", true, "packed"},  {"8", "1", true, "packed"},
      {"8", "64G", true, "packed"},  {"8", "1", false, "files"},  {"3", "20M", true, "files"},
  };
  // Each layout's index, built on one thread without a bound.
  std::map<std::string, std::map<std::string, std::string>> indexes;
  std::string out;
  for (const char* layout : {"packed", "files"}) {
    const ScopedEnvironmentVariable setting("FOREST_LAYOUT", std::string(layout));
    const std::string name = std::string("first-") + layout;
    const RunResult first = forestGrow("1", "64G", {data, "100", "3", dir.file(name)});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    indexes[layout] = regularFilesBelow(dir.file(name));
    if (!out.empty()) {
      EXPECT_EQ(first.out, out);
    }
    out = first.out;
  }
  for (const auto& c : cases) {
    const std::string name =
        std::string(c.threads) + "-" + c.memory + "-" + c.layout + (c.compressed ? ".gz" : "");
    SCOPED_TRACE(name);
    const ScopedEnvironmentVariable setting("FOREST_LAYOUT", std::string(c.layout));
    const RunResult result =
        forestGrow(c.threads, c.memory,
                   {c.compressed ? dir.file("data.gz") : data, "100", "3", dir.file(name)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, out);
    EXPECT_TRUE(regularFilesBelow(dir.file(name)) == indexes[c.layout]);
    // Below one stretch, the build says so and goes on one tree at a time.
    EXPECT_EQ(result.err.find("warning: a stretch of 100 instances takes more memory than the "
                              "budget of 1 B leaves for it") != std::string::npos,
              std::string(c.memory) == "1")
        << result.err;
  }
}

TEST(ForestGrowMemoryTest, ABadBudgetStopsTheProgramWithAMessageNamingIt) {
  TempDir dir;
  for (const char* memory : {"0", "1.5G", "12 M", "4g", "", "99999999999999999999"}) {
    const RunResult result = forestGrow("1", std::string(memory),
                                        {dataPath("heart_scale"), "100", "3", dir.file("index")});
    EXPECT_EQ(result.exitCode, 1) << memory;
    EXPECT_EQ(result.err, std::string("FOREST_MEMORY must be a whole number of bytes from 1 to "
                                      "9223372036854775807, with an optional K, M or G suffix "
                                      "(powers of 1024), not \"") +
                              memory + "\"\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("index")));
  }
}

}  // namespace
