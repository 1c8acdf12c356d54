// The files the programs read and write, end to end: gzip and standard input for data files, "-"
// for standard output, outputs behind symbolic links and FIFOs, the modes of rewritten outputs and
// output names of every valid length.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

mode_t modeOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Every file under root with its content, by relative path.
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = readFile(entry.path().string());
    }
  }
  return files;
}

long entries(const fs::path& directory) {
  return std::distance(fs::directory_iterator(directory), fs::directory_iterator());
}

class ProgramIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_.file("train.gz"), gzipped(readFile(train_)));
    writeFile(dir_.file("test.gz"), gzipped(readFile(test_)));
    // The trust-region solver draws no random numbers: every run gives this model.
    ASSERT_EQ(run(programPath("forestFit"), {"-s", "2", "-S", "1", train_, model_}).exitCode, 0);
  }

  // Runs a program that must succeed, in dir.
  RunResult succeed(const std::string& program, const std::vector<std::string>& args,
                    const std::string& stdinPath = "") {
    RunResult result = run(programPath(program), args, dir_.path().string(), stdinPath);
    EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
    return result;
  }

  TempDir dir_;
  const std::string train_ = dataPath("heart_scale.train");
  const std::string test_ = dataPath("heart_scale.test");
  const std::string model_ = dir_.file("heart.model");
};

// forestFit seeds its random numbers with the time in seconds, so the three runs compared are
// made within one second (a run that straddles a second is made again).
TEST_F(ProgramIoTest, GzipTrainingFileTrainsTheSameModelBitForBit) {
  for (const std::vector<std::string>& method : {std::vector<std::string>{"-s", "1"},
                                                 {"-s", "2"},
                                                 {"-s", "2", "-S", "1"},
                                                 {"-s", "1", "-B", "1"}}) {
    std::vector<std::string> plain = method, packed = method, piped = method;
    plain.insert(plain.end(), {train_, "plain.model"});
    packed.insert(packed.end(), {"train.gz", "packed.model"});
    piped.insert(piped.end(), {"-", "piped.model"});
    for (bool sameSecond = false; !sameSecond;) {
      const std::time_t start = std::time(nullptr);
      succeed("forestFit", plain);
      succeed("forestFit", packed);
      succeed("forestFit", piped, dir_.file("train.gz"));
      sameSecond = std::time(nullptr) == start;
    }
    EXPECT_EQ(readFile(dir_.file("packed.model")), readFile(dir_.file("plain.model"))) << method[1];
    EXPECT_EQ(readFile(dir_.file("piped.model")), readFile(dir_.file("plain.model"))) << method[1];
  }
}

TEST_F(ProgramIoTest, GzipDataFileGivesTheSameIndexAndScores) {
  succeed("forestGrow", {train_, "30", "4", "plain.index"});
  succeed("forestGrow", {"train.gz", "30", "4", "packed.index"});
  EXPECT_EQ(contents(dir_.file("packed.index")), contents(dir_.file("plain.index")));

  const RunResult plain = succeed("forestScore", {test_, model_, "plain.predictions"});
  const RunResult packed = succeed("forestScore", {"test.gz", model_, "packed.predictions"});
  EXPECT_EQ(packed.out, plain.out);
  EXPECT_EQ(readFile(dir_.file("packed.predictions")), readFile(dir_.file("plain.predictions")));
  EXPECT_EQ(succeed("forestScoreTrace", {"test.gz", model_}).out,
            succeed("forestScoreTrace", {test_, model_}).out);
}

// Whether a file is compressed is told by its first bytes in every program: plain text named *.gz
// reads as the text it is, in each program that reads a data file.
TEST_F(ProgramIoTest, PlainFileNamedGzReadsAsItsText) {
  writeFile(dir_.file("plain train.gz"), readFile(train_));
  writeFile(dir_.file("plain test.gz"), readFile(test_));
  succeed("forestGrow", {train_, "30", "4", "plain.index"});
  succeed("forestGrow", {"plain train.gz", "30", "4", "named.index"});
  EXPECT_EQ(contents(dir_.file("named.index")), contents(dir_.file("plain.index")));
  succeed("forestFit", {"-s", "2", "-S", "1", "plain train.gz", "named.model"});
  EXPECT_EQ(readFile(dir_.file("named.model")), readFile(model_));

  const RunResult plain = succeed("forestScore", {test_, model_, "plain.predictions"});
  const RunResult named = succeed("forestScore", {"plain test.gz", model_, "named.predictions"});
  EXPECT_EQ(named.out, plain.out);
  EXPECT_EQ(readFile(dir_.file("named.predictions")), readFile(dir_.file("plain.predictions")));
  EXPECT_EQ(succeed("forestScoreTrace", {"plain test.gz", model_}).out,
            succeed("forestScoreTrace", {test_, model_}).out);
  succeed("forestMix", {train_, "shuffled plain", "50"});
  succeed("forestMix", {"plain train.gz", "shuffled named", "50"});
  EXPECT_EQ(sortedLines(readFile(dir_.file("shuffled named"))),
            sortedLines(readFile(dir_.file("shuffled plain"))));
}

TEST_F(ProgramIoTest, DashIsStandardInputAndStandardOutput) {
  const RunResult file = succeed("forestScore", {test_, model_, "predictions"});
  // The predictions alone on standard output; the report goes to standard error.
  const RunResult piped = succeed("forestScore", {"-", model_, "-"}, test_);
  EXPECT_EQ(piped.out, readFile(dir_.file("predictions")));
  EXPECT_EQ(piped.err, file.out);
  const RunResult modelPiped = succeed("forestScore", {test_, "-", "-"}, model_);
  EXPECT_EQ(modelPiped.out, readFile(dir_.file("predictions")));
  EXPECT_EQ(modelPiped.err, file.out);
  EXPECT_FALSE(fs::exists(dir_.file("-")));

  EXPECT_EQ(succeed("forestScoreTrace", {"-", model_}, test_).out,
            succeed("forestScoreTrace", {test_, model_}).out);

  // The shuffled lines alone on standard output; the progress lines go to standard error.
  succeed("forestMix", {train_, "shuffled", "50"});
  const RunResult shuffled = succeed("forestMix", {"-", "-", "50"}, train_);
  EXPECT_EQ(sortedLines(shuffled.out), sortedLines(readFile(dir_.file("shuffled"))));
  EXPECT_NE(shuffled.err.find("Merge"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.file("-")));

  // The model alone on standard output (the trust-region solver gives the same model every run);
  // what forestFit prints while it trains goes to standard error.
  const RunResult fitted = succeed("forestFit", {"-s", "2", "-S", "1", train_, "-"});
  EXPECT_EQ(fitted.out, readFile(model_));
  EXPECT_NE(fitted.err.find("train time= "), std::string::npos) << fitted.err;
  EXPECT_FALSE(fs::exists(dir_.file("-")));
}

// A standard stream that fails gives the system's reason in every program: standard input closed
// (where a program might otherwise read a file it opened itself under descriptor 0), standard
// output on a full device (where the reason of a write that failed early was lost).
TEST_F(ProgramIoTest, FailingStandardStreamsGiveTheSystemsReason) {
  const struct {
    std::string program;
    std::vector<std::string> args;
  } readers[] = {
      {"forestScore", {"-", model_, "predictions"}}, {"forestScore", {"-d", "1", "-", model_, "-"}},
      {"forestScoreTrace", {"-", model_}},           {"forestFit", {"-s", "2", "-", "piped.model"}},
      {"forestMix", {"-", "shuffled", "50"}},        {"forestScore", {test_, "-", "predictions"}},
      {"forestScoreTrace", {test_, model_, "-"}},
  };
  for (const auto& r : readers) {
    const RunResult result =
        run(programPath(r.program), r.args, dir_.path().string(), kClosedStandardInput);
    EXPECT_EQ(result.exitCode, 1) << r.program;
    EXPECT_EQ(result.err, "cannot read -: Bad file descriptor\n") << r.program;
  }
  EXPECT_FALSE(fs::exists(dir_.file("predictions")));

  const struct {
    std::string program;
    std::vector<std::string> args;
  } writers[] = {
      {"forestScore", {test_, model_, "-"}},
      {"forestScoreTrace", {test_, model_}},
      {"forestScoreTrace", {"-p", dir_.file("plot.svg"), test_, model_}},
      {"forestGrow", {train_, "30", "4", dir_.file("full.index")}},
      {"forestClass", {dir_.file("full.index"), "1"}},
  };
  for (const auto& w : writers) {
    const RunResult result = runWithOutputTo("/dev/full", programPath(w.program), w.args);
    EXPECT_EQ(result.exitCode, 1) << w.program;
    // The seed closes the summary of a run that draws, before its output is found lost.
    EXPECT_TRUE(std::regex_match(
        result.err,
        std::regex("(seed= [0-9]+\n)?cannot write standard output: No space left on device\n")))
        << w.program << ": " << result.err;
  }
}

// An output behind a symbolic link: the file it leads to is replaced, the link stays, and nothing
// is left beside either.
TEST_F(ProgramIoTest, OutputBehindASymlinkReplacesItsTarget) {
  succeed("forestScore", {test_, model_, "predictions"});
  succeed("forestScoreTrace", {"-p", "plot.svg", test_, model_});
  succeed("forestMix", {train_, "shuffled", "50"});
  const std::map<std::string, std::string> expected = {
      {"forestScore", readFile(dir_.file("predictions"))},
      {"forestFit", readFile(model_)},
      {"forestScoreTrace", readFile(dir_.file("plot.svg"))}};
  const std::map<std::string, std::vector<std::string>> runs = {
      {"forestScore", {test_, model_, "link"}},
      {"forestFit", {"-s", "2", "-S", "1", train_, "link"}},
      {"forestScoreTrace", {"-p", "link", test_, model_}},
      {"forestMix", {train_, "link", "50"}},
  };
  for (const auto& [program, args] : runs) {
    SCOPED_TRACE(program);
    TempDir linkDir, targetDir;
    writeFile(targetDir.file("target"), "earlier\n");
    fs::create_symlink(targetDir.file("target"), linkDir.file("link"));
    std::vector<std::string> absolute = args;
    std::replace(absolute.begin(), absolute.end(), std::string("link"), linkDir.file("link"));
    succeed(program, absolute);
    EXPECT_TRUE(fs::is_symlink(linkDir.file("link")));
    const std::string written = readFile(targetDir.file("target"));
    if (program == "forestMix") {
      EXPECT_EQ(sortedLines(written), sortedLines(readFile(dir_.file("shuffled"))));
    } else {
      EXPECT_EQ(written, expected.at(program));
    }
    EXPECT_EQ(entries(linkDir.path()), 1);
    EXPECT_EQ(entries(targetDir.path()), 1);
  }
}

// A FIFO (as /dev/stdout can be) is written into, never replaced by a file.
TEST_F(ProgramIoTest, FifoOutputIsWrittenInPlace) {
  succeed("forestScore", {test_, model_, "predictions"});
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"forestScore", test_, model_, fifo},
        {"forestMix", train_, fifo, "50"}}) {
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    succeed(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    // A program that never opened the FIFO must not leave the reader waiting for ever.
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    reader.join();
    EXPECT_TRUE(fs::is_fifo(fifo)) << args[0];
    if (args[0] == "forestScore") {
      EXPECT_EQ(received, readFile(dir_.file("predictions")));
    } else {
      EXPECT_EQ(sortedLines(received).size(), sortedLines(readFile(train_)).size());
    }
  }
  EXPECT_EQ(entries(dir_.path()), 5);
}

// Private outputs stay private when a rerun replaces them; new ones get 0666 (0777) & ~umask.
TEST_F(ProgramIoTest, RewrittenOutputsKeepTheirModes) {
  const mode_t earlierMask = umask(022);
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"predictions", {"forestScore", test_, model_, "predictions"}},
      {"out.model", {"forestFit", "-s", "2", train_, "out.model"}},
      {"shuffled", {"forestMix", train_, "shuffled", "50"}},
      {"plot.svg", {"forestScoreTrace", "-p", "plot.svg", test_, model_}},
      {"index", {"forestGrow", train_, "30", "4", "index"}},
  };
  for (const auto& [output, args] : runs) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    succeed(args[0], rest);
    const mode_t fresh = output == "index" ? 0755 : 0644;
    EXPECT_EQ(modeOf(dir_.file(output)), fresh) << output;
    const mode_t secret = output == "index" ? 0700 : 0600;
    fs::permissions(dir_.file(output), static_cast<fs::perms>(secret));
    succeed(args[0], rest);
    EXPECT_EQ(modeOf(dir_.file(output)), secret) << output;
  }
  umask(earlierMask);
}

// Every valid file name works as an output, however long: temporary and staging names stay
// within the limit of 255 bytes.
TEST_F(ProgramIoTest, OutputNamesOf250Bytes) {
  const std::string name(250, 'o');
  const std::vector<std::vector<std::string>> runs = {
      {"forestScore", test_, model_, name},
      {"forestFit", "-s", "2", train_, name},
      {"forestMix", train_, name, "50"},
      {"forestGrow", train_, "30", "4", name},
  };
  for (const std::vector<std::string>& args : runs) {
    fs::remove_all(dir_.file(name));
    for (int pass = 0; pass < 2; ++pass) {
      succeed(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    }
    EXPECT_TRUE(fs::exists(dir_.file(name))) << args[0];
    EXPECT_EQ(entries(dir_.path()), 4) << args[0];
  }
}

}  // namespace
