// Training from the index takes the same path through the loss whatever the cache holds: at a
// fixed seed, the whole-data ramp objective a run ends with at a cache of a tenth of the rows lies
// within 1% of the one with every row in the cache. A relevant list larger than the cache is
// streamed from a spill file in a staging directory beside the model, which no end of the run
// leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// rows instances of features dense features in [-1, 1], labelled by a fixed hyperplane through the
// origin with a share of the labels flipped. Raw draws of the generator, so that the file is the
// same with every standard library.
void writeNoisyData(const std::string& path, int rows, int features, double flipped) {
  std::mt19937 random(11);
  const auto uniform = [&] { return random() / 4294967296.0; };
  std::ofstream out(path);
  for (int i = 0; i < rows; ++i) {
    std::vector<double> x(features);
    double dot = 0;
    for (int j = 0; j < features; ++j) {
      x[j] = 2 * uniform() - 1;
      dot += x[j] * ((j % 5) - 2);
    }
    int label = dot > 0 ? 1 : -1;
    if (uniform() < flipped) label = -label;
    out << label;
    for (int j = 0; j < features; ++j) out << ' ' << j + 1 << ':' << x[j];
    out << '\n';
  }
}

// The whole-data ramp objective of the last check a run printed; -1 when it printed none.
double lastCheckedObjective(const std::string& err) {
  static const std::regex kCheck(
      "check [0-9]+: [0-9]+ instances, [0-9]+ violators, ramp-loss objective ([0-9.e+-]+), ");
  double objective = -1;
  for (std::sregex_iterator it(err.begin(), err.end(), kCheck), end; it != end; ++it)
    objective = std::stod((*it)[1]);
  return objective;
}

class IndexedCacheSizeTest : public ::testing::Test {
 protected:
  // Indexes train in trees of treeSize, width 10.
  std::string index(const std::string& train, int treeSize) {
    const std::string index = dir_.file("index");
    fs::remove_all(index);
    RunResult grown =
        run(programPath("forestGrow"), {train, std::to_string(treeSize), "10", index});
    EXPECT_EQ(grown.exitCode, 0) << grown.err;
    return index;
  }
  // Trains on index at a cache of memory with the given options; the last check's objective.
  double objective(const std::string& index, int memory, std::vector<std::string> options) {
    options.insert(options.end(), {"-m", std::to_string(memory), index, dir_.file("model")});
    RunResult fitted = run(programPath("forestFit"), options);
    EXPECT_EQ(fitted.exitCode, 0) << fitted.err;
    return lastCheckedObjective(fitted.err);
  }

  TempDir dir_;
};

TEST_F(IndexedCacheSizeTest, ATenthOfTheRowsInTheCacheReachesTheObjectiveOfAllOfThem) {
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  // A noisy set on which solving the lists that fit the cache to tolerance, where the others took
  // one pass a sweep, ended at objectives 2.5 times apart (688 with every row in the cache, 1718
  // with a tenth); and the shared sets.
  writeNoisyData(dir_.file("noisy"), 3000, 200, 0.1);
  const struct {
    std::string train;
    int rows;
    int treeSize;
    std::vector<std::string> options;
  } cases[] = {
      {dir_.file("noisy"), 3000, 300, {}},
      {dataPath("heart_scale.train"), 216, 100, {}},
      {dataPath("breast_cancer.train"), 455, 200, {}},
      {dataPath("digits.train"), 1437, 500, {"-l", "3"}},
      {dataPath("manpages.train"), 13422, 2000, {"-l", "1"}},
  };
  for (const auto& c : cases) {
    const std::string built = index(c.train, c.treeSize);
    const double all = objective(built, c.rows, c.options);
    const double tenth = objective(built, c.rows / 10, c.options);
    ASSERT_GT(all, 0) << c.train;
    EXPECT_NEAR(tenth, all, 0.01 * all) << c.train;
  }
}

TEST_F(IndexedCacheSizeTest, AStreamedListTrainsTheSameModelOnAnyNumberOfThreads) {
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  writeNoisyData(dir_.file("noisy"), 3000, 200, 0.1);
  const std::string built = index(dir_.file("noisy"), 300);
  std::string first;
  for (const char* threads : {"1", "3", "8"}) {
    const ScopedEnvironmentVariable count("FOREST_THREADS", threads);
    ASSERT_GT(objective(built, 300, {}), 0);
    const std::string model = readFile(dir_.file("model"));
    if (first.empty()) first = model;
    EXPECT_EQ(model, first) << threads << " threads";
  }
}

// Starts forestFit with args in workDir, waits until a staging directory of its relevant list
// appears there, and then sends it signal (none: lets it end). Returns how it ended (as waitpid
// tells) and whether the staging appeared.
std::pair<int, bool> runWhileStaging(const std::vector<std::string>& args,
                                     const std::string& workDir, int signal) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  const std::string program = programPath("forestFit");
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  bool staged = false;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    for (const fs::directory_entry& entry : fs::directory_iterator(workDir)) {
      if (entry.path().filename().string().rfind(".model.forestFit-", 0) == 0) staged = true;
    }
    if (staged && signal != 0) {
      kill(pid, signal);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return {status, staged};
}

TEST_F(IndexedCacheSizeTest, TheSpillOfTheRelevantListIsGoneAfterSuccessAndAfterASignal) {
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  // Large enough that the list, most of the rows on this noisy set, outgrows a cache of 500 and
  // the sweeps over its spill take a while.
  writeNoisyData(dir_.file("noisy"), 30000, 40, 0.2);
  const std::string built = index(dir_.file("noisy"), 3000);
  fs::create_directory(dir_.file("work"));
  const std::vector<std::string> args = {"-m", "500", built, "model"};
  for (int signal : {0, SIGINT, SIGTERM}) {
    const auto [status, staged] = runWhileStaging(args, dir_.file("work"), signal);
    EXPECT_TRUE(staged) << signal;
    if (signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      // Cleaning up does not hide how the run ended.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.file("work")))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, signal == 0 ? std::vector<std::string>{"model"} : std::vector<std::string>{})
        << signal;
    fs::remove(dir_.file("work/model"));
  }
}

}  // namespace
