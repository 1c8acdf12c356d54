#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/settings.h"
#include "common/status.h"

namespace forest {

// The one way into and out of every program of the suite. runProgram splits the command line by
// the getopt rules, answers -h, --help and --version, checks the number of arguments (one too many
// is refused as "unexpected argument: X"), lets the
// program read its values and do its work, and turns the outcome into the exit status: 0 on
// success (or the program's own successStatus), 1 on every failure, with the failure's message on
// standard error.

// Where the usage text goes when a command line is not usable. -h and --help print it on standard
// output whatever this says.
enum class UsageStream { kStandardOutput, kStandardError };

// A program that takes any number of arguments.
constexpr std::size_t kNoArgumentLimit = static_cast<std::size_t>(-1);

// What runProgram needs to know of a program.
struct ProgramInterface {
  std::string name;   // printed by --version, before the version
  std::string usage;  // the usage text, ending with a newline
  UsageStream usageStream = UsageStream::kStandardError;
  std::string optionLetters;         // the options, each taking a value ("h" is help)
  std::size_t minimumArguments = 0;  // arguments besides the options that a usable line holds
  std::size_t maximumArguments = kNoArgumentLimit;  // and the most it may hold
  std::string activity;  // what the work does: "out of memory while <activity>"
};

// A command line split into its options, in the order given, and the arguments after them.
// Options end at the first argument that does not begin with "-" (a lone "-" is an argument) or
// after "--"; what follows is an argument even when it begins with "-".
struct CommandLine {
  std::vector<std::pair<char, std::string>> options;  // letter and value
  std::vector<std::string> arguments;
  bool helpAsked = false;     // -h or --help
  bool versionAsked = false;  // --version
  Settings settings;          // the environment's, read once by runProgram (not by the split)
};

// The refusal of the arguments of line beyond the first maximum ones, its lines: "unexpected
// argument: X" for the first of them, and, when an argument looks like an option ("-c", not "-"),
// one that says options come before the arguments. Empty when line holds at most maximum.
std::vector<std::string> unexpectedArgumentLines(const CommandLine& line, std::size_t maximum);

// Splits argv (argc words, the program's name first) into *line. An option that is not among
// optionLetters gives the error "unknown option: -x"; an option without its value an error with an
// empty message (the usage text alone says what is wrong). Not reentrant: it uses getopt.
Status splitCommandLine(int argc, char** argv, const std::string& optionLetters, CommandLine* line);

// The program's own part of a run.
struct ProgramSteps {
  // Reads the values of line into the program's settings. REQUIRES line holds at least
  // minimumArguments arguments. A failure is reported with the usage text after its message.
  std::function<Status(const CommandLine&)> readCommandLine;
  // Does the work. A failure is reported by its message alone; an empty message adds nothing to
  // what the work has printed itself.
  std::function<Status()> run;
  // The exit status of a run whose work succeeded, asked once it is done: 0 when not given.
  // (forestFit gives another for a model saved after training stopped early on an error.)
  std::function<int()> successStatus = nullptr;
};

// Runs a program and returns its exit status, for main to return. Before the steps run, SIGINT,
// SIGTERM, SIGHUP and SIGPIPE are set to remove the program's staging (common/staging.h).
// Allocation failures in the steps are caught here, after the stack has unwound through them (so
// staging held by scoped owners is removed), and reported as "out of memory while <activity>".
// Before a success is returned, standard output is flushed and closed; a failure there is a
// failure of the run.
int runProgram(int argc, char** argv, const ProgramInterface& program, const ProgramSteps& steps);

// Flushes std::cout and the C library's stdout beneath it and closes descriptor 1: the last a
// program does with its standard output, so that a full disk or a failing device is reported
// instead of lost. The error reads "cannot write standard output: <reason>". REQUIRES nothing is
// written to standard output afterwards.
Status closeStandardOutput();

}  // namespace forest
