#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/program_entry.h"

namespace forest {

// What a program's --help says, as data: its arguments, options and the environment variables it
// reads, each with one line of meaning and, where choosing it takes more, lines below. The usage
// text, the option letters, the argument counts and the documentation's reference tables are all
// made from it, so each fact is written once.

// How often an argument may be given.
enum class Presence {
  kRequired,   // once
  kOptional,   // once or not at all; only after the required ones
  kOneOrMore,  // once or more; only last
};

// An argument after the options.
struct ArgumentText {
  std::string name;  // as the usage line shows it: "training_file"
  Presence presence;
  std::string meaning;            // one line
  std::vector<std::string> more;  // lines below it
};

// An option, -<letter> <value>: every option takes a value.
struct OptionText {
  char letter;
  std::string value;              // the name of its value: "method"
  std::string meaning;            // one line, with its default
  std::vector<std::string> more;  // lines below it: the choices, how to choose
  std::string accepts;            // for the reference: the values it takes, and why those
};

// An environment variable the program reads.
struct EnvironmentText {
  std::string name;     // with its value: "FOREST_SEED=N"
  std::string meaning;  // one line
};

struct CommandLineText {
  std::string program;               // "forestFit"
  std::vector<std::string> summary;  // what the program does, lines after the usage line
  std::vector<ArgumentText> arguments;
  std::vector<OptionText> options;
  std::vector<EnvironmentText> environment;
};

// The usage text, ending with a newline: "Usage: <program> [options] a [b]", the summary, then
// the sections "arguments:", "options:" and "environment:" (each only when not empty), one line an
// entry ("<name> : <meaning>") and its further lines after a tab.
std::string usageText(const CommandLineText& text);

// The option letters, in table order, each taking a value.
std::string optionLetters(const CommandLineText& text);

// The fewest arguments a usable line holds, and the most (kNoArgumentLimit after a kOneOrMore).
std::size_t minimumArguments(const CommandLineText& text);
std::size_t maximumArguments(const CommandLineText& text);

// The interface runProgram takes, made of text.
ProgramInterface programInterface(const CommandLineText& text, UsageStream stream,
                                  const std::string& activity);

// The reference of a program in Markdown: a table each of its arguments, options (with the values
// they accept) and environment variables.
std::string markdownReference(const CommandLineText& text);

// The environment variables that several programs read, in their words.
EnvironmentText seedVariable();                            // FOREST_SEED
EnvironmentText threadsVariable(const std::string& work);  // FOREST_THREADS: threads of work
EnvironmentText quietVariable(const std::string& leaves);  // FOREST_QUIET: what it leaves
EnvironmentText memoryVariable(const std::string& holds);  // FOREST_MEMORY
EnvironmentText lineLimitVariable();                       // FOREST_LINE_LIMIT

}  // namespace forest
