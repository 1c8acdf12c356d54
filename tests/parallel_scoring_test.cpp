// End-to-end: forestScore and forestScoreTrace write the same bytes, print the same measures and
// report the same first bad line on one thread as on four, for single-class, multiclass and trace
// models on the shared data sets, read plain, compressed or from standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// What a run leaves: exit status, both streams and its output file.
struct Outcome {
  RunResult result;
  std::string output;
};

class ParallelScoringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Test files of several scoring chunks each, so that four threads share them out.
    std::string manpages;
    std::string digits;
    for (int k = 0; k < 4; ++k) manpages += readFile(dataPath("manpages.test"));
    for (int k = 0; k < 8; ++k) digits += readFile(dataPath("digits.test"));
    writeFile(dir_->file("manpages.test"), manpages);
    writeFile(dir_->file("manpages.test.gz"), gzipped(manpages));
    writeFile(dir_->file("digits.test"), digits);
    // Two bad lines far apart: the first one is reported.
    writeFile(dir_->file("bad.test"), manpages + "1 3:x\n" + manpages + "1 2:y\n");
    train({"-s", "2", "-l", "all", dataPath("manpages.train"), dir_->file("manpages.model")});
    train({"-s", "2", "-l", "3", dataPath("manpages.train"), dir_->file("section3.model")});
    train({"-s", "2", "-S", "1", "-t", "-1", dataPath("digits.train"), dir_->file("digits.model")});
    for (const auto& entry : fs::directory_iterator(dir_->file("digits.model.s2.S1.m10000000.dir")))
      snapshots_.push_back(entry.path().string());
  }
  static void TearDownTestSuite() {
    delete dir_;
    snapshots_.clear();
  }

  static void train(const std::vector<std::string>& args) {
    const RunResult fit = run(programPath("forestFit"), args);
    ASSERT_EQ(fit.exitCode, 0) << fit.err;
  }

  // Runs program on threads threads; output names its output file, which args name too.
  static Outcome runOn(int threads, const std::string& program,
                       const std::vector<std::string>& args, const std::string& output,
                       const std::string& stdinPath = "") {
    ScopedEnvironmentVariable count("FOREST_THREADS", std::to_string(threads));
    fs::remove(output);
    Outcome outcome{run(programPath(program), args, "", stdinPath), ""};
    if (fs::exists(output)) outcome.output = readFile(output);
    return outcome;
  }

  static void expectSame(const Outcome& one, const Outcome& four) {
    EXPECT_EQ(four.result.exitCode, one.result.exitCode);
    EXPECT_EQ(four.result.out, one.result.out);
    EXPECT_EQ(four.result.err, one.result.err);
    EXPECT_EQ(four.output, one.output);
  }

  static TempDir* dir_;
  static std::vector<std::string> snapshots_;
};

TempDir* ParallelScoringTest::dir_ = nullptr;
std::vector<std::string> ParallelScoringTest::snapshots_;

TEST_F(ParallelScoringTest, PredictionsAndMeasuresDoNotDependOnTheThreads) {
  const std::string predictions = dir_->file("predictions");
  const std::vector<std::vector<std::string>> cases = {
      {dir_->file("manpages.test"), dir_->file("manpages.model"), predictions},
      {"-d", "1", dir_->file("manpages.test"), dir_->file("manpages.model"), predictions},
      {dir_->file("manpages.test"), dir_->file("section3.model"), predictions},
      {"-d", "1", dir_->file("manpages.test"), dir_->file("section3.model"), predictions},
      {dir_->file("digits.test"), dir_->file("digits.model"), predictions},
      {dir_->file("bad.test"), dir_->file("manpages.model"), predictions},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[args.size() - 3] + " " + args[args.size() - 2]);
    const Outcome one = runOn(1, "forestScore", args, predictions);
    expectSame(one, runOn(4, "forestScore", args, predictions));
    if (args[args.size() - 3] != dir_->file("bad.test")) {
      EXPECT_EQ(one.result.exitCode, 0) << one.result.err;
    }
  }
  // The first bad line, not the later one, whichever thread parses it.
  const int line = 4 * 3356 + 1;
  EXPECT_EQ(runOn(4, "forestScore", cases.back(), predictions).result.err,
            dir_->file("bad.test") + ":" + std::to_string(line) +
                ": feature \"3:x\" has no readable value\n");
}

TEST_F(ParallelScoringTest, CompressedAndPipedTestFilesScoreAsThePlainOne) {
  const std::string predictions = dir_->file("predictions");
  const std::string model = dir_->file("section3.model");
  const Outcome plain =
      runOn(1, "forestScore", {dir_->file("manpages.test"), model, predictions}, predictions);
  ASSERT_EQ(plain.result.exitCode, 0) << plain.result.err;
  expectSame(plain, runOn(4, "forestScore", {dir_->file("manpages.test.gz"), model, predictions},
                          predictions));
  expectSame(plain, runOn(4, "forestScore", {"-", model, predictions}, predictions,
                          dir_->file("manpages.test.gz")));
}

TEST_F(ParallelScoringTest, TraceTableAndPictureDoNotDependOnTheThreads) {
  ASSERT_GE(snapshots_.size(), 3u);
  const std::string picture = dir_->file("trace.svg");
  std::vector<std::string> args = {"-p", picture, dir_->file("digits.test"),
                                   dir_->file("digits.model")};
  args.insert(args.end(), snapshots_.begin(), snapshots_.end());
  const Outcome one = runOn(1, "forestScoreTrace", args, picture);
  ASSERT_EQ(one.result.exitCode, 0) << one.result.err;
  EXPECT_NE(one.output, "");
  expectSame(one, runOn(4, "forestScoreTrace", args, picture));
}

}  // namespace
