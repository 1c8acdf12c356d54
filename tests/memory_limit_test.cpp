// Every program under address-space limits from 30 MB to 2 GB, on one, four and the default number
// of threads. Each run either succeeds or ends with the program's own out-of-memory message and
// exit status 1 (never an abort or another signal), leaves nothing behind but its outputs when it
// succeeds (no staging), and a run that succeeds under a limit succeeds under every larger one:
// neither the threads' stacks nor the allocator's per-thread arenas may take the room a larger
// limit gives. (AddressSanitizer reserves more address space than the limits leave, so the test
// runs in plain builds only.)
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The limits of the sweep, in megabytes, ascending.
const long long kLimitsMB[] = {30, 40, 60, 100, 200, 500, 1000, 2000};

// 20,000 instances of 60 features each among 2,000, labelled by a hidden linear model: about
// 8 MB of text and some tens of MB in memory, parsed in several pieces, so that the smallest limits
// run out of memory in the parallel reading and building steps and the larger ones do not.
std::string sweepData() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> weight(-1.0, 1.0);
  std::vector<double> hidden(2000);
  for (double& w : hidden) w = weight(random);
  std::uniform_int_distribution<int> index(1, 1999);
  std::uniform_int_distribution<int> value(1, 9);
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    std::set<int> features;
    while (features.size() < 60) features.insert(index(random));
    std::string line;
    double score = 0.0;
    for (int f : features) {
      const int v = value(random);
      score += hidden[f] * v;
      line += ' ' + std::to_string(f) + ':' + std::to_string(v);
    }
    text += (score > 0 ? "1" : "-1") + line + '\n';
  }
  return text;
}

const char* const kStoppedByMemory =
    "training stopped early, the model trained so far is saved: memory ran out";

// Every entry below dir, as paths relative to it.
std::set<std::string> entriesBelow(const fs::path& dir) {
  std::set<std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    entries.insert(fs::relative(entry.path(), dir).string());
  return entries;
}

struct SweepCase {
  std::string name;  // of the test
  std::string program;
  std::vector<std::string> args;  // run in the fixture's directory
  std::vector<std::string> outputs;
  std::string activity;  // "out of memory while <activity>"
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class MemoryLimitSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  // The data file, its index (trees of 2,000 instances, width 10) and a model trained on it, made
  // without a limit.
  void SetUp() override {
    if (!addressSpaceLimitApplies()) GTEST_SKIP() << "needs prlimit, without AddressSanitizer";
    writeFile(dir_.file("data.txt"), sweepData());
    const RunResult grown =
        run(programPath("forestGrow"), {dir_.file("data.txt"), "2000", "10", dir_.file("index")});
    ASSERT_EQ(grown.exitCode, 0) << grown.err;
    const RunResult trained =
        run(programPath("forestFit"),
            {"-e", "10", "-s", "2", "-q", "1", dir_.file("data.txt"), dir_.file("data.model")});
    ASSERT_EQ(trained.exitCode, 0) << trained.err;
  }

  TempDir dir_;
};

TEST_P(MemoryLimitSweepTest, EachRunSucceedsOrRunsOutOfMemoryCleanlyAndMoreMemoryNeverFails) {
  const SweepCase& c = GetParam();
  const std::set<std::string> before = entriesBelow(dir_.path());
  const std::string outOfMemory = "out of memory while " + c.activity;
  for (const std::optional<std::string>& threads :
       {std::optional<std::string>("1"), std::optional<std::string>("4"),
        std::optional<std::string>()}) {
    const ScopedEnvironmentVariable setting("FOREST_THREADS", threads);
    std::optional<long long> passedAt;  // the smallest limit that passed
    for (const long long limit : kLimitsMB) {
      SCOPED_TRACE(std::to_string(limit) + " MB on " + threads.value_or("the default") +
                   " threads");
      const RunResult result =
          runInLimitedAddressSpace(limit * 1000000, c.program, c.args, dir_.path().string());
      if (result.exitCode == 0) {
        if (!passedAt) passedAt = limit;
        for (const std::string& output : c.outputs) {
          EXPECT_TRUE(fs::exists(dir_.file(output))) << output;
          fs::remove_all(dir_.file(output));
        }
      } else if (result.exitCode == 3) {
        // Training from the index keeps the model it has when memory runs out after the bootstrap.
        EXPECT_FALSE(passedAt) << "it passed under " << *passedAt << " MB; " << result.err;
        EXPECT_NE(result.err.find(kStoppedByMemory), std::string::npos) << result.err;
        for (const std::string& output : c.outputs) fs::remove_all(dir_.file(output));
      } else {
        EXPECT_FALSE(passedAt) << "it passed under " << *passedAt << " MB; " << result.err;
        EXPECT_EQ(result.exitCode, 1) << result.err;
        // The message ends the run; progress marks printed before it may come first.
        const std::string last = outOfMemory + "\n";
        ASSERT_GE(result.err.size(), last.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - last.size()), last) << result.err;
        EXPECT_EQ(result.err.find(outOfMemory), result.err.size() - last.size()) << result.err;
      }
      EXPECT_EQ(entriesBelow(dir_.path()), before) << "staging or a partial output left";
    }
    EXPECT_TRUE(passedAt) << "the fixture needs more than the largest limit";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, MemoryLimitSweepTest,
    ::testing::Values(SweepCase{"forestMix",
                                "forestMix",
                                {"data.txt", "mixed.txt", "20000"},
                                {"mixed.txt"},
                                "shuffling"},
                      SweepCase{"forestGrow",
                                "forestGrow",
                                {"data.txt", "2000", "10", "grown"},
                                {"grown"},
                                "building the index"},
                      SweepCase{"forestFitFromTheIndex",
                                "forestFit",
                                {"-e", "10", "-V", "0", "-m", "20000", "-b", "1000", "index",
                                 "out.model"},
                                {"out.model"},
                                "training"},
                      SweepCase{"forestFitCCCP",
                                "forestFit",
                                {"-e", "10", "-s", "1", "-I", "2", "data.txt", "out.model"},
                                {"out.model"},
                                "training"},
                      SweepCase{"forestFitWithoutRelaxation",
                                "forestFit",
                                {"-e", "10", "-s", "2", "data.txt", "out.model"},
                                {"out.model"},
                                "training"},
                      SweepCase{"forestFitEveryClass",
                                "forestFit",
                                {"-e", "10", "-s", "2", "-l", "all", "data.txt", "out.model"},
                                {"out.model"},
                                "training"},
                      SweepCase{"forestFitCrossValidation",
                                "forestFit",
                                {"-e", "10", "-s", "2", "-v", "3", "data.txt"},
                                {},
                                "training"},
                      SweepCase{"forestScore",
                                "forestScore",
                                {"data.txt", "data.model", "predictions.txt"},
                                {"predictions.txt"},
                                "scoring"},
                      SweepCase{"forestScoreTrace",
                                "forestScoreTrace",
                                {"-p", "plot.svg", "data.txt", "data.model"},
                                {"plot.svg"},
                                "scoring the models"},
                      SweepCase{"forestClass",
                                "forestClass",
                                {"index", "1"},
                                {"index/classDir"},
                                "writing the class files"}),
    [](const ::testing::TestParamInfo<SweepCase>& caseInfo) { return caseInfo.param.name; });

}  // namespace
