// Programs killed at random points of a run that would replace an earlier output: the earlier
// output must survive whole or be replaced whole, never lost or left half-written. A run ended by
// SIGINT or SIGTERM removes its staging and dies by that signal; whatever a SIGKILL leaves behind
// must be confined to its private staging places, and the next complete run sweeps it away.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/linear_svm.h"
#include "tests/support/test_support.h"

using namespace forest;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kKillsPerProgram = 8;

// Every file under root with its content (directories as "<dir>"), by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    entries[fs::relative(entry.path(), root).string()] =
        entry.is_directory() ? "<dir>" : readFile(entry.path().string());
  }
  return entries;
}

// Synthetic data: n instances of 30 features each over a wide index range, so that indexes,
// shuffles and model files are large enough for a kill to land in the middle of writing them.
std::string syntheticData(int n, int maxIndex) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> index(1, maxIndex);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::string text;
  char number[32];
  for (int k = 0; k < n; ++k) {
    std::vector<int> indices;
    while (indices.size() < 30) indices.push_back(index(random));
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    text += k % 3 == 0 ? "1" : "-1";
    for (int i : indices) {
      std::snprintf(number, sizeof number, " %d:%.6g", i, value(random));
      text += number;
    }
    text += "\n";
  }
  return text;
}

// The signals the runs are ended by, in turn.
constexpr int kSignals[] = {SIGKILL, SIGINT, SIGTERM};

// Starts program (no shell) in workDir with its output discarded, lets it run for delay, sends it
// signal and reaps it. Returns false when it had ended by itself before the signal.
bool runAndKill(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir, std::chrono::microseconds delay, int signal) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << program;
  if (spawned != 0) return false;
  std::this_thread::sleep_for(delay);
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status)) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return false;
  }
  // Cleaning up does not hide how the run ended.
  EXPECT_EQ(WTERMSIG(status), signal);
  return true;
}

// Runs program to its end in workDir and returns how long it took.
std::chrono::microseconds timedRun(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workDir) {
  const auto start = std::chrono::steady_clock::now();
  const testing_support::RunResult result = run(program, args, workDir);
  EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// Kills the run kKillsPerProgram times, by each of kSignals in turn, at delays drawn up to a little
// beyond its full length, and after each kill asks check(signal, earlier) to judge what is there,
// earlier being the names in workDir before the run. Returns the number of runs actually killed.
template <typename Check>
int killRepeatedly(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workDir, std::chrono::microseconds fullRun, Check check) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, fullRun.count() * 11 / 10);
  int killed = 0;
  for (int attempt = 0; attempt < kKillsPerProgram; ++attempt) {
    const int signal = kSignals[attempt % std::size(kSignals)];
    const std::chrono::microseconds after(delay(random));
    SCOPED_TRACE(program + " sent signal " + std::to_string(signal) + " after " +
                 std::to_string(after.count()) + " us");
    std::vector<std::string> earlier;
    for (const auto& entry : fs::directory_iterator(workDir))
      earlier.push_back(entry.path().filename().string());
    if (runAndKill(program, args, workDir, after, signal)) ++killed;
    check(signal, earlier);
  }
  return killed;
}

// The prefixes of what may be left after a run ended by signal: any private staging after
// SIGKILL; after SIGINT or SIGTERM only what earlier SIGKILLs left (of the names in earlier), which
// a run sweeps only once it gets that far.
std::vector<std::string> leftoversAllowed(int signal,
                                          const std::vector<std::string>& privatePrefixes,
                                          const std::vector<std::string>& earlier = {}) {
  if (signal == SIGKILL) return privatePrefixes;
  std::vector<std::string> allowed;
  for (const std::string& name : earlier) {
    for (const std::string& prefix : privatePrefixes) {
      if (name.rfind(prefix, 0) == 0) allowed.push_back(name);
    }
  }
  return allowed;
}

// Leftovers a killed run may leave: entries whose path starts with one of the private prefixes.
bool onlyPrivateLeftovers(const std::map<std::string, std::string>& entries,
                          const std::vector<std::string>& expected,
                          const std::vector<std::string>& privatePrefixes, std::string* stray) {
  for (const auto& entry : entries) {
    if (std::find(expected.begin(), expected.end(), entry.first) != expected.end()) continue;
    bool isPrivate = false;
    for (const std::string& prefix : privatePrefixes)
      isPrivate = isPrivate || entry.first.rfind(prefix, 0) == 0;
    if (!isPrivate) {
      *stray = entry.first;
      return false;
    }
  }
  return true;
}

TEST(KillTest, KilledIndexBuildLeavesTheEarlierIndexOrTheNewOneWhole) {
  TempDir dir;
  // Wide trees: few block files to compare after each kill.
  writeFile(dir.file("old.txt"), syntheticData(2000, 5000));
  writeFile(dir.file("data.txt"), syntheticData(12000, 5000));
  const std::string grow = programPath("forestGrow");
  const std::vector<std::string> args = {"data.txt", "1000", "30", "idx"};
  const auto firstRun =
      timedRun(grow, {"data.txt", "1000", "30", "reference"}, dir.path().string());
  const auto newIndex = snapshot(dir.file("reference"));
  timedRun(grow, {"old.txt", "1000", "30", "idx"}, dir.path().string());
  const auto oldIndex = snapshot(dir.file("idx"));
  // The shorter of two full builds: on a loaded machine one may take several times the other, and
  // delays drawn from the longer would let most runs end before their kill.
  const auto fullRun = std::min(
      firstRun, timedRun(grow, {"data.txt", "1000", "30", "rebuilt"}, dir.path().string()));
  ASSERT_NE(oldIndex, newIndex);

  int replaced = 0;
  const std::vector<std::string> files = {"old.txt", "data.txt", "reference", "rebuilt", "idx"};
  const auto leftovers = [&](int signal, const std::vector<std::string>& earlier) {
    std::vector<std::string> prefixes = files;
    for (const std::string& prefix : leftoversAllowed(signal, {".idx.forestGrow-"}, earlier)) {
      prefixes.push_back(prefix);
    }
    return prefixes;
  };
  const int killed = killRepeatedly(
      grow, args, dir.path().string(), fullRun, [&](int signal, const auto& namesBefore) {
        const auto now = snapshot(dir.file("idx"));
        EXPECT_TRUE(now == oldIndex || now == newIndex)
            << "the index is neither the earlier one nor the new one";
        if (now == newIndex) ++replaced;
        std::string stray;
        EXPECT_TRUE(
            onlyPrivateLeftovers(snapshot(dir.path()), {}, leftovers(signal, namesBefore), &stray))
            << stray;
      });
  EXPECT_GT(killed, 0);
  timedRun(grow, args, dir.path().string());
  EXPECT_TRUE(snapshot(dir.file("idx")) == newIndex);
  // The staging of killed builds is gone with the next build.
  std::string stray;
  EXPECT_TRUE(onlyPrivateLeftovers(snapshot(dir.path()), {}, files, &stray)) << stray;
  RecordProperty("killed", killed);
  RecordProperty("replacedBeforeTheKill", replaced);
}

TEST(KillTest,
     KilledShuffleLeavesTheEarlierOutputOrACompleteOneAndNoTemporaryFileOutsideItsOwnDirectory) {
  TempDir dir;
  writeFile(dir.file("data.txt"), syntheticData(20000, 5000));
  const std::string mix = programPath("forestMix");
  const auto fullRun = timedRun(mix, {"data.txt", "reference.txt", "500"}, dir.path().string());
  const std::vector<std::string> complete = sortedLines(readFile(dir.file("reference.txt")));
  ASSERT_EQ(complete.size(), 20000u);
  const std::string earlier = "1 1:1 \n-1 2:1 \n";
  writeFile(dir.file("out.txt"), earlier);

  const std::vector<std::string> files = {"data.txt", "reference.txt", "out.txt"};
  killRepeatedly(mix, {"data.txt", "out.txt", "500"}, dir.path().string(), fullRun,
                 [&](int signal, const auto& namesBefore) {
                   const std::string now = readFile(dir.file("out.txt"));
                   EXPECT_TRUE(now == earlier || sortedLines(now) == complete)
                       << "the output is neither the earlier nor a whole one";
                   std::string stray;
                   EXPECT_TRUE(onlyPrivateLeftovers(
                       snapshot(dir.path()), files,
                       leftoversAllowed(signal, {".forestMix-"}, namesBefore), &stray))
                       << stray;
                 });
  // A complete run leaves nothing behind but its output, and it sweeps away the private
  // directories of killed runs.
  timedRun(mix, {"data.txt", "out.txt", "500"}, dir.path().string());
  EXPECT_EQ(sortedLines(readFile(dir.file("out.txt"))), complete);
  std::string stray;
  EXPECT_TRUE(onlyPrivateLeftovers(snapshot(dir.path()), files, {}, &stray)) << stray;
}

// A model file that was written whole: the three lines of the format, the last one ended.
bool isWholeModelFile(const std::string& path, int dimension) {
  const std::string text = readFile(path);
  if (text.empty() || text.back() != '\n' || std::count(text.begin(), text.end(), '\n') != 3)
    return false;
  LinearSVM model(16);
  return model.load(path).isOk() && model.dimension() == dimension;
}

TEST(KillTest, KilledTrainingLeavesTheEarlierModelOrANewOneWhole) {
  TempDir dir;
  // Few instances over many features: training is quick and the model file large, so that kills
  // also land while it is being saved.
  constexpr int kMaxIndex = 400000;
  writeFile(dir.file("data.txt"), syntheticData(3000, kMaxIndex));
  const std::string fit = programPath("forestFit");
  const std::vector<std::string> args = {"-s", "1", "-I", "2", "-i", "20", "data.txt", "out.model"};
  timedRun(fit, {"-s", "1", "-I", "2", "-i", "20", "-c", "0.5", "data.txt", "earlier.model"},
           dir.path().string());
  const std::string earlier = readFile(dir.file("earlier.model"));
  const auto fullRun = timedRun(fit, args, dir.path().string());
  int dimension = 0;
  {
    LinearSVM model(16);
    ASSERT_TRUE(model.load(dir.file("out.model")).isOk());
    dimension = model.dimension();
  }
  writeFile(dir.file("out.model"), earlier);

  const std::vector<std::string> files = {"data.txt", "earlier.model", "out.model"};
  killRepeatedly(fit, args, dir.path().string(), fullRun, [&](int signal, const auto& namesBefore) {
    const std::string now = readFile(dir.file("out.model"));
    EXPECT_TRUE(now == earlier || isWholeModelFile(dir.file("out.model"), dimension))
        << "the model file is neither the earlier one nor a whole new one";
    std::string stray;
    EXPECT_TRUE(onlyPrivateLeftovers(snapshot(dir.path()), files,
                                     leftoversAllowed(signal, {"out.model.tmp."}, namesBefore),
                                     &stray))
        << stray;
  });
  // The temporary files of killed runs are swept by the next run.
  timedRun(fit, args, dir.path().string());
  std::string stray;
  EXPECT_TRUE(onlyPrivateLeftovers(snapshot(dir.path()), files, {}, &stray)) << stray;
}

}  // namespace
