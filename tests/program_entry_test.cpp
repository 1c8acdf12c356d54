#include "common/program_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace forest;

using namespace testing_support;

namespace {

// argv of a program called "prog" with words after its name.
class Argv {
 public:
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
    pointers_.push_back(name_.data());
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::string name_ = "prog";
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

struct Split {
  Status status = Status::ok();
  CommandLine line;
};
Split split(std::vector<std::string> words, const std::string& letters = "ab") {
  Argv args(std::move(words));
  Split result;
  result.status = splitCommandLine(args.argc(), args.argv(), letters, &result.line);
  return result;
}

using Options = std::vector<std::pair<char, std::string>>;
using Arguments = std::vector<std::string>;

TEST(ProgramEntryTest, OptionsComeBeforeTheArgumentsAndEachTakesAValue) {
  const struct {
    std::vector<std::string> words;
    Options options;
    Arguments arguments;
  } cases[] = {
      {{}, {}, {}},
      {{"x", "y"}, {}, {"x", "y"}},
      {{"-a", "1", "-b", "2", "x"}, {{'a', "1"}, {'b', "2"}}, {"x"}},
      {{"-a1", "-a", "-2", "x"}, {{'a', "1"}, {'a', "-2"}}, {"x"}},  // a value may begin with "-"
      {{"x", "-a", "1"}, {}, {"x", "-a", "1"}},             // options end at the first argument
      {{"-a", "1", "-", "-b"}, {{'a', "1"}}, {"-", "-b"}},  // a lone "-" is an argument
      {{"--", "-a", "1"}, {}, {"-a", "1"}},
      {{"-a", ""}, {{'a', ""}}, {}},
  };
  for (const auto& c : cases) {
    // Twice, since getopt keeps state between calls.
    for (int round = 0; round < 2; ++round) {
      Split s = split(c.words);
      ASSERT_TRUE(s.status.isOk()) << s.status.message();
      EXPECT_EQ(s.line.options, c.options);
      EXPECT_EQ(s.line.arguments, c.arguments);
      EXPECT_FALSE(s.line.helpAsked);
      EXPECT_FALSE(s.line.versionAsked);
    }
  }
}

TEST(ProgramEntryTest, UnknownOptionsAndMissingValuesAreErrors) {
  EXPECT_EQ(split({"-x", "1"}).status.message(), "unknown option: -x");
  EXPECT_EQ(split({"-a1", "-xb", "2"}).status.message(), "unknown option: -x");
  EXPECT_EQ(split({"--colour", "x"}).status.message(), "unknown option: --colour");
  EXPECT_EQ(split({"-a", "1", "-z"}, "").status.message(), "unknown option: -a");
  const Split missing = split({"-a", "1", "-b"});
  EXPECT_FALSE(missing.status.isOk());
  EXPECT_EQ(missing.status.message(), "");
}

TEST(ProgramEntryTest, HelpAndVersionAreAskedForBeforeTheArguments) {
  EXPECT_TRUE(split({"-h"}).line.helpAsked);
  EXPECT_TRUE(split({"-a", "1", "--help", "x"}).line.helpAsked);
  EXPECT_TRUE(split({"--version"}, "").line.versionAsked);
  const Split after = split({"x", "--help"});
  EXPECT_FALSE(after.line.helpAsked);
  EXPECT_EQ(after.line.arguments, (Arguments{"x", "--help"}));
}

// Holds a flag up while it lives: shows that a step's scoped owners were destroyed.
struct Owner {
  explicit Owner(bool* alive) : alive_(alive) { *alive_ = true; }
  ~Owner() { *alive_ = false; }
  bool* alive_;
};

// Runs runProgram in this process with one argument, capturing standard error.
struct InProcessRun {
  int status;
  std::string err;
};
InProcessRun runSteps(const ProgramSteps& steps, std::vector<std::string> words = {"x"}) {
  const ProgramInterface program{"prog", "Usage: prog x\n", UsageStream::kStandardError, "a",
                                 1,      "testing"};
  Argv args(std::move(words));
  testing::internal::CaptureStderr();
  // Standard output stays open: the successful runs below are left out, since they close it.
  const int status = runProgram(args.argc(), args.argv(), program, steps);
  return {status, testing::internal::GetCapturedStderr()};
}

TEST(ProgramEntryTest, FailuresOfTheStepsEndWithStatusOneAndTheirMessage) {
  bool alive = false;
  auto read = [](const CommandLine&) { return Status::ok(); };
  const struct {
    const char* what;
    ProgramSteps steps;
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {"too few arguments", {read, [] { return Status::ok(); }}, {}, "Usage: prog x\n"},
      {"unknown option",
       {read, [] { return Status::ok(); }},
       {"-q", "x"},
       "unknown option: -q\nUsage: prog x\n"},
      {"bad value",
       {[](const CommandLine&) { return Status::error("bad -a"); }, [] { return Status::ok(); }},
       {"-a", "1", "x"},
       "bad -a\nUsage: prog x\n"},
      {"failed work", {read, [] { return Status::error("cannot work"); }}, {"x"}, "cannot work\n"},
      {"control bytes of a path",
       {read, [] { return Status::error("cannot open a\x1b[31m\r\a\nb\x7f\tc \xc3\xa9"); }},
       {"x"},
       "cannot open a\\x1b[31m\\x0d\\x07\\x0ab\\x7f\\x09c \xc3\xa9\n"},
      {"message printed by the work", {read, [] { return Status::error(""); }}, {"x"}, ""},
      {"allocation failure",
       {read,
        [&]() -> Status {
          Owner owner(&alive);
          throw std::bad_alloc();
        }},
       {"x"},
       "out of memory while testing\n"},
      {"impossible size",
       {read,
        [&]() -> Status {
          Owner owner(&alive);
          std::vector<double> huge;
          huge.reserve(huge.max_size() + 1);
          return Status::ok();
        }},
       {"x"},
       "out of memory while testing\n"},
      {"other exception",
       {read,
        [&]() -> Status {
          Owner owner(&alive);
          throw std::runtime_error("something broke");
        }},
       {"x"},
       "something broke\n"},
  };
  for (const auto& c : cases) {
    const InProcessRun result = runSteps(c.steps, c.words);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_FALSE(alive) << c.what;
  }
}

// Points descriptor 1 at path for the life of the object, then puts the test's own standard
// output back.
class RedirectedStandardOutput {
 public:
  explicit RedirectedStandardOutput(const std::string& path) {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int target = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(target, STDOUT_FILENO);
    close(target);
  }
  ~RedirectedStandardOutput() {
    std::cout.clear();
    std::clearerr(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(ProgramEntryTest, StandardOutputIsCheckedWhenItIsClosed) {
  {
    RedirectedStandardOutput full("/dev/full");
    std::cout << "time error\n";
    std::printf("0 0.5\n");
    const Status status = closeStandardOutput();
    EXPECT_EQ(status.message(), "cannot write standard output: No space left on device");
  }
  {
    // Nothing written: nothing to lose.
    RedirectedStandardOutput full("/dev/full");
    EXPECT_TRUE(closeStandardOutput().isOk());
  }
  TempDir dir;
  {
    RedirectedStandardOutput file(dir.file("out"));
    std::cout << "accuracy= 1\n";
    EXPECT_TRUE(closeStandardOutput().isOk());
  }
  EXPECT_EQ(readFile(dir.file("out")), "accuracy= 1\n");
}

// Every program goes through runProgram: help and version on standard output with status 0, too
// few arguments and unknown options with the usage text on the program's own stream and status 1.
TEST(ProgramEntryTest, EveryProgramAnswersHelpVersionAndUnusableCommandLines) {
  const std::string fitUsagePrefix =
      "Usage: forestFit [options] training_file [model_file]\noptions:\n";
  const struct {
    std::string name;
    std::string usage;  // the whole text, or its first lines for forestFit
    bool usageOnStandardOutput;
    std::vector<std::string> tooFew;
  } programs[] = {
      {"forestMix",
       "Usage: ./forestMix [data_file] [output_file] [block_size]\n",
       true,
       {"in", "out"}},
      {"forestGrow",
       "Usage: forestGrow data_file tree_size tree_width [index_dir.]\n",
       true,
       {"data", "10"}},
      {"forestFit", fitUsagePrefix, false, {"-c", "2"}},
      {"forestScore",
       "Usage: ./forestScore test_file model_file prediction_output\n",
       false,
       {"test", "model"}},
      {"forestScoreTrace",
       "Usage: ./forestScoreTrace [test file] [${ls model_trace/*}]\n"
       "-p plot_file : before the test file: also draw test error against training time as an SVG "
       "picture\n",
       false,
       {"-p", "plot.svg", "test"}},
      {"forestClass", "Usage: forestClass index_dir label [label ...]\n", false, {"index"}},
  };
  auto startsWithUsage = [](const std::string& text, const std::string& usage) {
    return text.compare(0, usage.size(), usage) == 0;
  };
  for (const auto& p : programs) {
    const std::string program = programPath(p.name);
    for (const char* help : {"-h", "--help"}) {
      const RunResult result = run(program, {help});
      EXPECT_EQ(result.exitCode, 0) << p.name << " " << help;
      EXPECT_TRUE(startsWithUsage(result.out, p.usage))
          << p.name << " " << help << ": " << result.out;
      EXPECT_EQ(result.err, "") << p.name;
    }
    const RunResult version = run(program, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << p.name;
    EXPECT_EQ(version.out, p.name + " " + FOREST_VERSION + "\n");

    const RunResult tooFew = run(program, p.tooFew);
    EXPECT_EQ(tooFew.exitCode, 1) << p.name;
    const std::string& usageStream = p.usageOnStandardOutput ? tooFew.out : tooFew.err;
    EXPECT_TRUE(startsWithUsage(usageStream, p.usage)) << p.name << ": " << usageStream;
    EXPECT_EQ(p.usageOnStandardOutput ? tooFew.err : tooFew.out, "") << p.name;

    std::vector<std::string> unknown = p.tooFew;
    unknown.insert(unknown.begin(), "-Q");
    const RunResult unknownOption = run(program, unknown);
    EXPECT_EQ(unknownOption.exitCode, 1) << p.name;
    EXPECT_TRUE(startsWithUsage(unknownOption.err, "unknown option: -Q\n"))
        << p.name << ": " << unknownOption.err;
  }
}

}  // namespace
