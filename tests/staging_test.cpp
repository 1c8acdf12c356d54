#include "common/staging.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/file_util.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir))
    found.insert(entry.path().filename().string());
  return found;
}

// The id of a process that has ended.
std::string deadProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return std::to_string(child);
}

TEST(StagingTest, OwnerRemovesItsStagingUnlessReleased) {
  TempDir dir;
  {
    StagingPath file;
    std::string name = dir.file(stagingFileTemplate("out"));
    const int fd = file.createFile(&name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(name, file.path());
    EXPECT_EQ(name.find(".tmp." + std::to_string(getpid()) + "-" + stagingHostToken() + "."),
              dir.file("out").size());
    StagingPath directory;
    std::string directoryName = dir.file(shuffleStagingTemplate());
    ASSERT_TRUE(directory.createDirectory(&directoryName));
    fs::create_directories(directoryName + "/tree0");
    writeFile(directoryName + "/tree0/r", "x");
    EXPECT_EQ(names(dir.path()).size(), 2u);
  }
  EXPECT_TRUE(names(dir.path()).empty());

  StagingPath kept;
  std::string name = dir.file(stagingFileTemplate("kept"));
  close(kept.createFile(&name));
  kept.release();
  EXPECT_EQ(names(dir.path()), std::set<std::string>{fs::path(name).filename().string()});
}

// A termination signal removes every staging path still held, directories with what they hold, and
// the process still ends by that signal.
TEST(StagingTest, TerminationSignalRemovesStagingAndEndsTheProcessByIt) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const pid_t child = fork();
    if (child == 0) {
      installStagingCleanup();
      StagingPath file, directory;
      std::string fileName = dir.file(stagingFileTemplate("out"));
      std::string directoryName = dir.file(indexStagingTemplate("idx"));
      if (file.createFile(&fileName) < 0 || !directory.createDirectory(&directoryName)) _exit(2);
      fs::create_directories(directoryName + "/tree0/deeper");
      for (int k = 0; k < 300; ++k) writeFile(directoryName + "/tree0/r_" + std::to_string(k), "x");
      writeFile(directoryName + "/tree0/deeper/r", "x");
      raise(signal);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(names(dir.path()).empty());
  }
}

// Threads that take staging paths at once (forestGrow's trees write their files on threads of their
// own) each keep theirs: a termination signal then removes every one of them.
TEST(StagingTest, StagingTakenOnManyThreadsAtOnceIsAllRemovedByASignal) {
  TempDir dir;
  const pid_t child = fork();
  if (child == 0) {
    installStagingCleanup();
    constexpr int kThreads = 8;
    constexpr int kHeld = 4;  // 32 held at the end, of the registry's 64 slots
    std::vector<std::unique_ptr<StagingPath>> held(kThreads * kHeld);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 200; ++round) {
          for (int k = 0; k < kHeld; ++k) {
            auto& path = held[t * kHeld + k];
            path = std::make_unique<StagingPath>();
            std::string name = dir.file(stagingFileTemplate("out" + std::to_string(t)));
            const int fd = path->createFile(&name);
            if (fd < 0) failed = true;
            close(fd);
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    if (failed) _exit(2);
    raise(SIGTERM);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_TRUE(names(dir.path()).empty()) << names(dir.path()).size() << " left";
}

// Only the suite's staging forms of dead processes of this host are swept, and only files for the
// file form and directories for the directory forms; links, other names, the staging of living
// processes and that of other hosts (whose process ids mean nothing here) stay.
TEST(StagingTest, SweepRemovesOnlyTheStagingOfDeadProcessesOfThisHost) {
  TempDir dir;
  const std::string dead = deadProcessId() + "-" + stagingHostToken();
  const std::string alive = std::to_string(getpid()) + "-" + stagingHostToken();
  std::string otherHostToken = stagingHostToken();
  otherHostToken[0] = otherHostToken[0] == '0' ? '1' : '0';
  const std::string elsewhere = deadProcessId() + "-" + otherHostToken;
  const std::string bare = deadProcessId();
  const auto file = [&](const std::string& name) { writeFile(dir.file(name), "x"); };
  const auto directory = [&](const std::string& name) {
    fs::create_directories(dir.file(name + "/tree0"));
    writeFile(dir.file(name + "/tree0/r"), "x");
  };
  file("out.txt.tmp." + dead + ".a1B2c3");
  directory(".forestMix-" + dead + "-Zz09aa");
  directory(".idx.forestGrow-" + dead + "-q7W8e9");
  directory(".my-idx.forestGrow-" + dead + "-q7W8e9");
  directory(".out.model.forestFit-" + dead + "-q7W8e9");
  enum class Kind { kFile, kDirectory, kLink };
  const std::vector<std::pair<std::string, Kind>> kept = {
      {"out.txt.tmp." + alive + ".a1B2c3", Kind::kFile},               // a living process
      {"out.txt.tmp." + elsewhere + ".a1B2c3", Kind::kFile},           // another host
      {".forestMix-" + elsewhere + "-Zz09aa", Kind::kDirectory},       // another host
      {".idx.forestGrow-" + elsewhere + "-q7W8e9", Kind::kDirectory},  // another host
      {"out.txt.tmp." + bare + ".a1B2c3", Kind::kFile},                // no host token
      {".idx.forestGrow-" + bare + "-q7W8e9", Kind::kDirectory},       // no host token
      {"out.txt.tmp." + dead + ".a1B2", Kind::kFile},                  // not a random part of six
      {"out.txt.tmp." + dead + ".a1B2c3.txt", Kind::kFile},            // more after it
      {"out.txt.tmp.99999999999999999999-" + stagingHostToken() + ".a1B2c3",
       Kind::kFile},  // no process id
      {"notes.txt", Kind::kFile},
      {".forestMix-" + dead + "-Zz09aa.keep", Kind::kDirectory},
      {".idx.forestGrow-" + dead + "-q7W8e9.old", Kind::kDirectory},  // an earlier index aside
      {"dir.tmp." + dead + ".a1B2c3", Kind::kDirectory},  // a directory in the file form
      {".forestMix-" + dead + "-aaaaaa", Kind::kFile},    // a file in the directory form
      {"link.tmp." + dead + ".a1B2c3", Kind::kLink},
      {".forestGrow-" + dead + "-aaaaaa", Kind::kDirectory},  // no index name
  };
  std::set<std::string> keptNames;
  for (const auto& [name, kind] : kept) {
    keptNames.insert(name);
    if (kind == Kind::kDirectory) {
      directory(name);
    } else if (kind == Kind::kLink) {
      fs::create_symlink("notes.txt", dir.file(name));
    } else {
      file(name);
    }
  }
  sweepStaleStaging(dir.path().string());
  EXPECT_EQ(names(dir.path()), keptNames);
}

}  // namespace

namespace {

// A process id means nothing outside its PID namespace: a run in another one (another container,
// or another host sharing the directory) sees no process of this id and must still leave this
// living process's staging alone.
TEST(StagingTest, ARunInAnotherPidNamespaceLeavesALivingRunsStagingAlone) {
  const std::string unshare = "/usr/bin/unshare";
  const std::vector<std::string> isolated = {"--pid", "--fork", "--mount-proc"};
  std::vector<std::string> probe = isolated;
  probe.push_back("true");
  if (!fs::exists(unshare) || run(unshare, probe).exitCode != 0) {
    GTEST_SKIP() << "no new PID namespace can be made here";
  }
  TempDir dir;
  StagingPath building;
  std::string index = dir.file(indexStagingTemplate("idx"));
  ASSERT_TRUE(building.createDirectory(&index));
  writeFile(index + "/random", "x");
  StagingPath writing;
  std::string model = dir.file(stagingFileTemplate("out.model"));
  const int fd = writing.createFile(&model);
  ASSERT_GE(fd, 0);
  close(fd);

  std::vector<std::string> grow = isolated;
  const std::vector<std::string> build = {programPath("forestGrow"), dataPath("heart_scale"), "100",
                                          "3", dir.file("other")};
  grow.insert(grow.end(), build.begin(), build.end());
  const RunResult result = run(unshare, grow);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(index + "/random"));
  EXPECT_TRUE(fs::exists(model));
}

}  // namespace
