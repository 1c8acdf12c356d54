#include "common/file_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <ostream>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::function<bool(std::ostream&)> writing(const std::string& text) {
  return [text](std::ostream& os) { return bool(os << text); };
}

mode_t modeOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : earlier_(umask(mask)) {}
  ~ScopedUmask() { umask(earlier_); }

 private:
  mode_t earlier_;
};

// Reads everything written into the FIFO at path, on a thread of its own.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : thread_([this, path] { text_ = readFile(path); }) {}
  std::string finish() {
    thread_.join();
    return text_;
  }

 private:
  std::string text_;
  std::thread thread_;
};

TEST(FileUtilTest, JoinPath) {
  EXPECT_EQ(joinPath("dir", "name"), "dir/name");
  EXPECT_EQ(joinPath("dir/", "name"), "dir/name");
  EXPECT_EQ(joinPath("", "name"), "name");
  EXPECT_EQ(joinPath("/", "name"), "/name");
}

std::size_t entries(const std::filesystem::path& dir) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(FileUtilTest, WritesWholeFilesOnly) {
  TempDir dir;
  const std::string path = dir.file("model");
  ASSERT_TRUE(
      writeFileAtomically(path, [](std::ostream& os) { return bool(os << "first\n"); }).isOk());
  EXPECT_EQ(readFile(path), "first\n");

  // A writer that gives up leaves the earlier file and no temporary behind.
  const Status failed = writeFileAtomically(path, [](std::ostream& os) {
    os << "half";
    return false;
  });
  EXPECT_EQ(failed.message(), "cannot write " + path);
  EXPECT_EQ(readFile(path), "first\n");
  EXPECT_EQ(entries(dir.path()), 1u);

  ASSERT_TRUE(
      writeFileAtomically(path, [](std::ostream& os) { return bool(os << "second"); }).isOk());
  EXPECT_EQ(readFile(path), "second");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// An exception out of the writer (an allocation failure, say) passes through, and the temporary
// file goes with it; the earlier file stays.
TEST(FileUtilTest, WriterThatThrowsLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("model");
  writeFile(path, "first\n");
  EXPECT_THROW(writeFileAtomically(path,
                                   [](std::ostream& os) -> bool {
                                     os << "half";
                                     throw std::bad_alloc();
                                   }),
               std::bad_alloc);
  EXPECT_EQ(readFile(path), "first\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// Preparing an output checks it can be written and leaves nothing; the errors are those the write
// would give. A directory that does not exist yet is checked in its parent, an existing one by an
// entry in it.
TEST(FileUtilTest, PrepareOutputChecksWithoutWriting) {
  TempDir dir;
  EXPECT_TRUE(prepareOutput(dir.file("new")).isOk());
  writeFile(dir.file("old"), "kept");
  EXPECT_TRUE(prepareOutput(dir.file("old")).isOk());
  EXPECT_TRUE(prepareOutput("-").isOk());
  EXPECT_EQ(prepareOutput(dir.file("missing/out")).message(),
            "cannot create " + dir.file("missing/out") + ": No such file or directory");
  EXPECT_EQ(prepareOutput(dir.path().string()).message(),
            "cannot write " + dir.path().string() + ": Is a directory");
  EXPECT_TRUE(prepareOutputDirectory(dir.file("trace"), "0.000000").isOk());
  fs::create_directory(dir.file("trace"));
  EXPECT_TRUE(prepareOutputDirectory(dir.file("trace"), "0.000000").isOk());
  fs::create_directory(dir.file("trace/taken"));
  EXPECT_EQ(prepareOutputDirectory(dir.file("trace"), "taken").message(),
            "cannot write " + dir.file("trace/taken") + ": Is a directory");
  EXPECT_EQ(readFile(dir.file("old")), "kept");
  EXPECT_EQ(entries(dir.path()), 2u);
  EXPECT_EQ(entries(dir.file("trace")), 1u);
}

// The temporary file goes to the given directory, never next to path, even while it is written.
TEST(FileUtilTest, TemporaryFileInAGivenDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("private"));
  const std::string path = dir.file("out");
  ASSERT_TRUE(writeFileAtomically(
                  path,
                  [&](std::ostream& os) {
                    EXPECT_EQ(entries(dir.path()), 1u);
                    EXPECT_EQ(entries(dir.file("private")), 1u);
                    return bool(os << "whole");
                  },
                  dir.file("private"))
                  .isOk());
  EXPECT_EQ(readFile(path), "whole");
  EXPECT_EQ(entries(dir.file("private")), 0u);
}

TEST(FileUtilTest, ReportsUncreatableFiles) {
  TempDir dir;
  const std::string path = joinPath(dir.file("missing"), "model");
  const Status status = writeFileAtomically(path, [](std::ostream& os) { return true; });
  EXPECT_EQ(status.message(), "cannot create " + path + ": No such file or directory");
  writeFile(dir.file("plain"), "x");
  EXPECT_EQ(writeFileAtomically(dir.file("plain/model"), writing("")).message(),
            "cannot write " + dir.file("plain/model") + ": Not a directory");
  EXPECT_EQ(writeFileAtomically(dir.path().string(), writing("")).message(),
            "cannot write " + dir.path().string() + ": Is a directory");
  EXPECT_EQ(readFile(dir.file("plain")), "x");
}

// The new file goes where the link leads, and the link stays a link; nothing is left beside either.
TEST(FileUtilTest, ReplacesTheFileALinkLeadsTo) {
  TempDir dir;
  fs::create_directory(dir.file("real"));
  writeFile(dir.file("real/model"), "old");
  fs::create_symlink("real/model", dir.file("link"));
  fs::create_symlink("link", dir.file("link2"));
  ASSERT_TRUE(writeFileAtomically(dir.file("link2"), writing("new")).isOk());
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_TRUE(fs::is_symlink(dir.file("link2")));
  EXPECT_EQ(readFile(dir.file("real/model")), "new");
  EXPECT_EQ(entries(dir.path()), 3u);
  EXPECT_EQ(entries(dir.file("real")), 1u);

  // A dangling link creates the file it names.
  fs::create_symlink("real/fresh", dir.file("dangling"));
  ASSERT_TRUE(writeFileAtomically(dir.file("dangling"), writing("made")).isOk());
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling")));
  EXPECT_EQ(readFile(dir.file("real/fresh")), "made");

  fs::create_symlink("loop", dir.file("loop"));
  EXPECT_EQ(writeFileAtomically(dir.file("loop"), writing("")).message(),
            "cannot write " + dir.file("loop") + ": Too many levels of symbolic links");
}

// Threads that write new files at once (forestGrow's trees) each read the umask: none may see
// another's reading of it, nor leave it changed.
TEST(FileUtilTest, TheUmaskReadOnManyThreadsAtOnceStaysTheUmask) {
  const ScopedUmask mask(022);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) wrong += creationMode(0777) != 0755;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(umask(022), 022u);
}

// A replacement keeps the mode of the file it replaces; a new file gets 0666 & ~umask; the
// temporary file is private while it is written.
TEST(FileUtilTest, ModesOfReplacedNewAndTemporaryFiles) {
  TempDir dir;
  const ScopedUmask mask(022);
  for (const mode_t mode : {0600, 0640, 0604}) {
    const std::string path = dir.file("out" + std::to_string(mode));
    writeFile(path, "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    int temporaries = 0;
    ASSERT_TRUE(writeFileAtomically(path, [&](std::ostream& os) {
                  for (const auto& entry : fs::directory_iterator(dir.path())) {
                    const std::string name = entry.path().filename().string();
                    if (name.find(".tmp.") == std::string::npos) continue;
                    ++temporaries;
                    EXPECT_EQ(modeOf(entry.path().string()), 0600u) << name;
                  }
                  return bool(os << "new");
                }).isOk());
    EXPECT_EQ(temporaries, 1);
    EXPECT_EQ(modeOf(path), mode);
    EXPECT_EQ(readFile(path), "new");
  }
  ASSERT_TRUE(writeFileAtomically(dir.file("fresh"), writing("x")).isOk());
  EXPECT_EQ(modeOf(dir.file("fresh")), 0644u);
  const ScopedUmask strict(077);
  ASSERT_TRUE(writeFileAtomically(dir.file("private"), writing("x")).isOk());
  EXPECT_EQ(modeOf(dir.file("private")), 0600u);
}

// Every valid file name works, however long: the temporary name stays within the limit.
TEST(FileUtilTest, NamesUpTo255Bytes) {
  TempDir dir;
  for (const std::size_t length : {250, 255}) {
    const std::string path = dir.file(std::string(length, 'n'));
    ASSERT_TRUE(writeFileAtomically(path, writing("first")).isOk()) << length;
    ASSERT_TRUE(writeFileAtomically(path, writing("second")).isOk()) << length;
    EXPECT_EQ(readFile(path), "second");
  }
  EXPECT_EQ(entries(dir.path()), 2u);
}

// A FIFO is written into, not replaced by a file.
TEST(FileUtilTest, FifoIsWrittenInPlace) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FifoReader reader(fifo);
  ASSERT_TRUE(writeFileAtomically(fifo, writing("through the pipe\n")).isOk());
  EXPECT_EQ(reader.finish(), "through the pipe\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A write that fails names the system's reason: a FIFO whose reader went away (broken pipe).
TEST(FileUtilTest, FailedWriteGivesTheReason) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader([&] { close(open(fifo.c_str(), O_RDONLY)); });
  const auto earlier = signal(SIGPIPE, SIG_IGN);
  // More than a pipe holds, so that the write is still going on when the reader has gone.
  const Status status = writeFileAtomically(fifo, writing(std::string(1 << 22, 'x')));
  signal(SIGPIPE, earlier);
  reader.join();
  EXPECT_EQ(status.message(), "cannot write " + fifo + ": Broken pipe");
}

// Redirects a standard stream (fd) to a file for the life of the object.
class ScopedRedirect {
 public:
  ScopedRedirect(int fd, const std::string& path, int flags) : fd_(fd), saved_(dup(fd)) {
    const int file = open(path.c_str(), flags, 0600);
    dup2(file, fd);
    close(file);
  }
  ~ScopedRedirect() {
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// "-" and the names that lead to standard output write there, not into a file of that name.
TEST(FileUtilTest, StandardOutputForDashAndDevStdout) {
  TempDir dir;
  const std::string captured = dir.file("captured");
  {
    const ScopedRedirect redirect(STDOUT_FILENO, captured, O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_TRUE(writeFileAtomically("-", writing("dash\n")).isOk());
    ASSERT_TRUE(writeFileAtomically("/dev/stdout", writing("dev\n")).isOk());
    EXPECT_TRUE(writesToStandardOutput("-"));
    EXPECT_TRUE(writesToStandardOutput("/dev/fd/1"));
    EXPECT_FALSE(writesToStandardOutput(dir.file("other")));
  }
  EXPECT_EQ(readFile(captured), "dash\ndev\n");
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_FALSE(fs::exists("-"));
}

TEST(FileUtilTest, OutputThatIsAnInputIsRefused) {
  TempDir dir;
  writeFile(dir.file("data"), "1 1:1\n");
  writeFile(dir.file("other"), "1 1:1\n");
  fs::create_hard_link(dir.file("data"), dir.file("second name"));
  fs::create_symlink("data", dir.file("link"));
  const std::vector<std::string> inputs = {dir.file("other"), dir.file("data")};
  for (const char* output : {"data", "second name", "link"}) {
    EXPECT_EQ(checkOutputIsNoInput(dir.file(output), inputs).message(),
              "the output " + dir.file(output) + " is the input " + dir.file("data") +
                  "; not writing over it");
  }
  EXPECT_TRUE(checkOutputIsNoInput(dir.file("new"), inputs).isOk());
  EXPECT_TRUE(
      checkOutputIsNoInput(dir.file("other"), {dir.file("data"), dir.file("missing")}).isOk());
  {
    // Standard input is the input "-".
    const ScopedRedirect redirect(STDIN_FILENO, dir.file("data"), O_RDONLY);
    EXPECT_EQ(checkOutputIsNoInput(dir.file("link"), {"-"}).message(),
              "the output " + dir.file("link") + " is the input -; not writing over it");
  }
}

}  // namespace
