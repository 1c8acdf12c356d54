/*
 * Checks how a command line is split and how a program's run ends, from the parser up to the
 * finished programs. The first tests call splitCommandLine through split and runProgram through
 * runSteps, both inside the test process, with Argv supplying the C-style arguments. The table of
 * failing steps then ties each kind of failure to its exact text on standard error. Standard
 * output belongs to the whole process, so its test swaps descriptor 1 within a scope and restores
 * it before the next check. The last test starts the real programs and compares exit code, output
 * and errors with the usage text built from their own tables.
 */
#include "common/program_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command_line_text.h"
#include "index/index_command_lines.h"
#include "support/test_support.h"
#include "tools/tool_command_lines.h"
#include "train/command_line.h"

using namespace forest;

using namespace testing_support;

namespace {

// argv of a program called "prog" with words after its name.
class Argv {
 public:
  // The pointers lead into strings this object holds, so words_ is filled before any address is
  // taken, and neither it nor name_ may change afterwards. Use the object in place: the pointers
  // of a copy would still lead into the strings of the first one.
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
    pointers_.push_back(name_.data());
    for (std::string& w : words_) pointers_.push_back(w.data());
    // The language promises a program that argv[argc] is null, so a parser may read that far.
    pointers_.push_back(nullptr);
  }
  // Leaves out the closing null: the words x and y make four pointers and a count of 3.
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
// Every character of letters names an option that takes a value. With an empty string even -a is
// unknown, while --version is still recognised.
Split split(std::vector<std::string> words, const std::string& letters = "ab") {
  Argv args(std::move(words));
  Split result;
  result.status = splitCommandLine(args.argc(), args.argv(), letters, &result.line);
  return result;
}

using Options = std::vector<std::pair<char, std::string>>;
using Arguments = std::vector<std::string>;

// Repeated options are all kept, in the order given, so -a1 -a -2 yields two entries for a. A
// value may be attached or be the next word, and an empty word counts as a value. The word -- ends
// the options and is itself dropped, whereas a lone - stays as the first argument.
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

// An unknown short option is reported by its letter alone, so -xb gives -x, but a long one by the
// whole word.
TEST(ProgramEntryTest, UnknownOptionsAndMissingValuesAreErrors) {
  EXPECT_EQ(split({"-x", "1"}).status.message(), "unknown option: -x");
  EXPECT_EQ(split({"-a1", "-xb", "2"}).status.message(), "unknown option: -x");
  EXPECT_EQ(split({"--colour", "x"}).status.message(), "unknown option: --colour");
  EXPECT_EQ(split({"-a", "1", "-z"}, "").status.message(), "unknown option: -a");
  // A missing value is an error with an empty message, so callers must test the status and not the
  // text.
  const Split missing = split({"-a", "1", "-b"});
  EXPECT_FALSE(missing.status.isOk());
  EXPECT_EQ(missing.status.message(), "");
}

// Neither -h nor --version has to be among the letters. Once an argument has been met, --help is
// an ordinary word and is kept with the arguments.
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
// The program described here takes exactly one argument and one option, -a, so the default words
// reach the steps. The capture begins just before the run and ends when its text is fetched, which
// must happen on each call because googletest allows one capture of a stream at a time.
InProcessRun runSteps(const ProgramSteps& steps, std::vector<std::string> words = {"x"}) {
  ProgramInterface program;
  program.name = "prog";
  program.usage = "Usage: prog x\n";
  program.optionLetters = "a";
  program.minimumArguments = 1;
  program.maximumArguments = 1;
  program.activity = "testing";
  Argv args(std::move(words));
  testing::internal::CaptureStderr();
  // Standard output stays open: the successful runs below are left out, since they close it.
  const int status = runProgram(args.argc(), args.argv(), program, steps);
  return {status, testing::internal::GetCapturedStderr()};
}

// An unusable command line or a value refused by the first step is followed by the usage text; a
// failure of the work gives its message alone, and an empty message prints nothing. Control bytes
// are shown as escapes, so the newline in a path becomes \x0a and the message stays on one line,
// while the two UTF-8 bytes c3 a9 pass unchanged.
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
      {"too many arguments",
       {read, [] { return Status::ok(); }},
       {"x", "y"},
       "unexpected argument: y\nUsage: prog x\n"},
      {"an option after the argument",
       {read, [] { return Status::ok(); }},
       {"x", "-a", "1"},
       "unexpected argument: -a\noptions come before the arguments: put -a before x\nUsage: prog "
       "x\n"},
      {"control bytes of an unexpected argument",
       {read, [] { return Status::ok(); }},
       {"x", "\x1b[2J"},
       "unexpected argument: \\x1b[2J\nUsage: prog x\n"},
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
          // Sets alive to true; only unwinding out of this step sets it back, which the check
          // after the run relies on.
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
          // Asking for more than max_size throws std::length_error before any memory is requested,
          // and the expected message is the same as for std::bad_alloc.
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
    // Matters for the three steps that create an Owner; in the other cases alive was false from
    // the start.
    EXPECT_FALSE(alive) << c.what;
  }
}

// Points descriptor 1 at path for the life of the object, then puts the test's own standard
// output back.
class RedirectedStandardOutput {
 public:
  explicit RedirectedStandardOutput(const std::string& path) {
    // Text still buffered belongs to the earlier output and would otherwise land in the new
    // target. std::cout goes first because, when synchronised with stdio, it writes into the
    // buffer of stdout.
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int target = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // From here descriptor 1 itself refers to the target, so the extra descriptor can be closed.
    dup2(target, STDOUT_FILENO);
    close(target);
  }
  // A failed write leaves error marks on both streams, which would make later output to the
  // restored descriptor look failed too. dup2 works whether or not descriptor 1 is still open.
  ~RedirectedStandardOutput() {
    std::cout.clear();
    std::clearerr(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

// Writes to /dev/full fail for lack of space, but a few bytes may wait in a buffer, so the loss
// may first show when the stream is closed. Both std::cout and printf are used, as a program may
// mix them.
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
  // Read after the scope above has ended, when descriptor 1 is the test's own output again.
  EXPECT_EQ(readFile(dir.file("out")), "accuracy= 1\n");
}

// Every program goes through runProgram: help and version on standard output with status 0, too
// few and too many arguments and unknown options with the usage text on the program's own stream
// and status 1. The usage texts are those the programs' tables make.
TEST(ProgramEntryTest, EveryProgramAnswersHelpVersionAndUnusableCommandLines) {
  const struct {
    CommandLineText text;
    bool usageOnStandardOutput;
    std::vector<std::string> tooFew;
    std::vector<std::string> tooMany;      // empty: any number of arguments is usable
    std::vector<std::string> environment;  // the variables the program reads
  } programs[] = {
      {forestMixCommandLine(),
       true,
       {"in", "out"},
       {"in", "out", "10", "-x"},
       {"FOREST_SEED", "FOREST_QUIET", "FOREST_LINE_LIMIT"}},
      {forestGrowCommandLine(),
       true,
       {"data", "10"},
       {"data", "10", "5", "index", "extra"},
       {"FOREST_THREADS", "FOREST_MEMORY", "FOREST_QUIET", "FOREST_LINE_LIMIT", "FOREST_LAYOUT",
        "FOREST_TREES", "FOREST_PARTS"}},
      {forestFitCommandLine(),
       false,
       {"-c", "2"},
       {"data", "model", "extra"},
       {"FOREST_SEED", "FOREST_THREADS", "FOREST_QUIET", "FOREST_LINE_LIMIT"}},
      {forestScoreTable().describe(),
       false,
       {"test", "model"},
       {"test", "model", "out", "-d", "1"},
       {"FOREST_THREADS", "FOREST_LINE_LIMIT"}},
      {forestScoreTraceTable().describe(),
       false,
       {"-p", "plot.svg", "test"},
       {},
       {"FOREST_THREADS", "FOREST_LINE_LIMIT"}},
      {forestClassCommandLine(), false, {"index"}, {}, {}},
  };
  for (const auto& p : programs) {
    const std::string& name = p.text.program;
    const std::string program = programPath(name);
    const std::string usage = usageText(p.text);
    for (const char* help : {"-h", "--help"}) {
      const RunResult result = run(program, {help});
      EXPECT_EQ(result.exitCode, 0) << name << " " << help;
      EXPECT_EQ(result.out, usage) << name << " " << help;
      EXPECT_EQ(result.err, "") << name;
    }
    // What a reader of --help must find: no "./", every argument and option with its line, the
    // environment the program reads, and only that.
    EXPECT_EQ(usage.find("./"), std::string::npos) << name;
    for (const ArgumentText& argument : p.text.arguments)
      EXPECT_NE(usage.find("\n" + argument.name + " : "), std::string::npos) << argument.name;
    // Checks both directions: a variable the program reads must have a line, and one it does not
    // read must have none. A new variable has to be added here as well as to the programs above,
    // or it goes unchecked.
    for (const std::string variable :
         {"FOREST_SEED", "FOREST_THREADS", "FOREST_QUIET", "FOREST_MEMORY", "FOREST_LINE_LIMIT",
          "FOREST_LAYOUT", "FOREST_TREES", "FOREST_PARTS"}) {
      const bool read =
          std::find(p.environment.begin(), p.environment.end(), variable) != p.environment.end();
      const bool listed = usage.find("\n" + variable + "=") != std::string::npos;
      EXPECT_EQ(listed, read) << name << " " << variable;
    }
    const RunResult version = run(program, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << name;
    EXPECT_EQ(version.out, name + " " + FOREST_VERSION + "\n");

    const RunResult tooFew = run(program, p.tooFew);
    EXPECT_EQ(tooFew.exitCode, 1) << name;
    EXPECT_EQ(p.usageOnStandardOutput ? tooFew.out : tooFew.err, usage) << name;
    EXPECT_EQ(p.usageOnStandardOutput ? tooFew.err : tooFew.out, "") << name;

    std::vector<std::string> unknown = p.tooFew;
    // Put in front so that the option is met before the missing arguments. Only the start of
    // standard error is compared, since usage text may follow.
    unknown.insert(unknown.begin(), "-Q");
    const RunResult unknownOption = run(program, unknown);
    EXPECT_EQ(unknownOption.exitCode, 1) << name;
    EXPECT_EQ(unknownOption.err.rfind("unknown option: -Q\n", 0), 0u)
        << name << ": " << unknownOption.err;

    if (p.tooMany.empty()) continue;
    // Refused before any work: nothing is read or written.
    const RunResult tooMany = run(program, p.tooMany);
    EXPECT_EQ(tooMany.exitCode, 1) << name;
    // The first word beyond the maximum is the one refused, so tooMany must not begin with
    // options, which would shift the index. For forestMix the maximum is 3 and the word is -x,
    // which adds the hint to put -x before in.
    const std::string& extra = p.tooMany[maximumArguments(p.text)];
    std::string refusal = "unexpected argument: " + extra + "\n";
    if (extra[0] == '-')
      refusal +=
          "options come before the arguments: put " + extra + " before " + p.tooMany[0] + "\n";
    EXPECT_EQ(tooMany.err, p.usageOnStandardOutput ? refusal : refusal + usage) << name;
    EXPECT_EQ(tooMany.out, p.usageOnStandardOutput ? usage : "") << name;
  }
}

}  // namespace
