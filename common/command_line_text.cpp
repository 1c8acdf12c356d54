/*
 * Renders one description of a program's command line twice, as plain usage text and as Markdown
 * tables, and derives from it the option letters and argument counts handed over in a
 * ProgramInterface. Both renderings go through the same helpers for the usage line and for the
 * note on an argument's presence, so help and reference word these alike. No state is kept between
 * calls, so they may come in any order. The functions at the end supply ready-made environment
 * entries, some completed by a phrase from the caller.
 */
#include "common/command_line_text.h"

namespace forest {

namespace {

// "name", "[name]" or "name [name ...]", as the usage line shows an argument.
std::string synopsis(const ArgumentText& argument) {
  switch (argument.presence) {
    case Presence::kRequired:
      return argument.name;
    case Presence::kOptional:
      return "[" + argument.name + "]";
    case Presence::kOneOrMore:
      return argument.name + " [" + argument.name + " ...]";
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler that checks
  // enum switches can point out a Presence added later and not handled here.
  return argument.name;
}

// What an argument's own line adds on its presence: the usage line shows an optional one in
// brackets, and a required one without, which its line then spells out.
std::string presenceNote(const ArgumentText& argument) {
  switch (argument.presence) {
    case Presence::kRequired:
      return " (required)";
    case Presence::kOneOrMore:
      return " (required, one or more)";
    case Presence::kOptional:
      return "";
  }
  return "";
}

// Adds to the end of *out, so entries appear in call order. Only the lines of more get a tab: a
// newline inside meaning would start an unindented line.
void appendEntry(const std::string& head, const std::string& meaning,
                 const std::vector<std::string>& more, std::string* out) {
  *out += head + " : " + meaning + "\n";
  for (const std::string& line : more) *out += "\t" + line + "\n";
}

// A cell of a Markdown table: its lines joined by line breaks, and "|" escaped.
std::string cell(const std::string& first, const std::vector<std::string>& more) {
  std::string text = first;
  for (const std::string& line : more) text += "<br>" + line;
  // Escaping comes after joining, so one pass covers the first line and the further ones: "a|b"
  // with the further line "c" becomes "a\|b<br>c".
  std::string escaped;
  for (char c : text) {
    if (c == '|') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// "Usage: <program> [options] a [b]", without a line end.
std::string usageLine(const CommandLineText& text) {
  std::string line = "Usage: " + text.program;
  if (!text.options.empty()) line += " [options]";
  for (const ArgumentText& argument : text.arguments) line += " " + synopsis(argument);
  return line;
}

}  // namespace

std::string usageText(const CommandLineText& text) {
  std::string out = usageLine(text) + "\n";
  for (const std::string& line : text.summary) out += line + "\n";
  if (!text.arguments.empty()) out += "arguments:\n";
  for (const ArgumentText& argument : text.arguments) {
    appendEntry(argument.name, argument.meaning + presenceNote(argument), argument.more, &out);
  }
  if (!text.options.empty()) out += "options (each takes a value, and all come first):\n";
  for (const OptionText& option : text.options) {
    // The std::string is needed: "-" + option.letter would offset a pointer by the character's
    // code. Letter 'm' with value "method" gives the head "-m method".
    appendEntry(std::string("-") + option.letter + " " + option.value, option.meaning, option.more,
                &out);
  }
  if (!text.environment.empty()) out += "environment:\n";
  for (const EnvironmentText& variable : text.environment) {
    appendEntry(variable.name, variable.meaning, {}, &out);
  }
  return out;
}

std::string optionLetters(const CommandLineText& text) {
  std::string letters;
  for (const OptionText& option : text.options) letters += option.letter;
  return letters;
}

std::size_t minimumArguments(const CommandLineText& text) {
  std::size_t count = 0;
  for (const ArgumentText& argument : text.arguments) {
    // A kOneOrMore argument counts once, since one is enough: a required, a one-or-more and an
    // optional argument give 2.
    if (argument.presence != Presence::kOptional) ++count;
  }
  return count;
}

std::size_t maximumArguments(const CommandLineText& text) {
  for (const ArgumentText& argument : text.arguments) {
    if (argument.presence == Presence::kOneOrMore) return kNoArgumentLimit;
  }
  // Without a repeatable argument each entry is given at most once, so the table's size is the
  // limit.
  return text.arguments.size();
}

ProgramInterface programInterface(const CommandLineText& text, UsageStream stream,
                                  const std::string& activity) {
  ProgramInterface program;
  program.name = text.program;
  program.usage = usageText(text);
  program.usageStream = stream;
  program.optionLetters = optionLetters(text);
  program.minimumArguments = minimumArguments(text);
  program.maximumArguments = maximumArguments(text);
  program.activity = activity;
  return program;
}

std::string markdownReference(const CommandLineText& text) {
  std::string out = "### " + text.program + "\n\n```\n" + usageLine(text) + "\n```\n\n";
  for (const std::string& line : text.summary) out += line + "\n";
  if (!text.arguments.empty()) {
    // The leading newline leaves a blank line before the table, which keeps it apart from the
    // summary text above; the later tables do the same to end the one before.
    out += "\n| argument | meaning |\n|---|---|\n";
    for (const ArgumentText& argument : text.arguments) {
      out += "| `" + synopsis(argument) + "` | " +
             cell(argument.meaning + presenceNote(argument), argument.more) + " |\n";
    }
  }
  if (!text.options.empty()) {
    out += "\n| option | meaning | accepts |\n|---|---|---|\n";
    for (const OptionText& option : text.options) {
      // The accepted values appear only in this table; usageText leaves them out.
      out += std::string("| `-") + option.letter + " " + option.value + "` | " +
             cell(option.meaning, option.more) + " | " + cell(option.accepts, {}) + " |\n";
    }
  }
  if (!text.environment.empty()) {
    out += "\n| environment | meaning |\n|---|---|\n";
    for (const EnvironmentText& variable : text.environment) {
      out += "| `" + variable.name + "` | " + cell(variable.meaning, {}) + " |\n";
    }
  }
  return out;
}

EnvironmentText seedVariable() {
  return {
      "FOREST_SEED=N",
      "seed of the random generator, 0 to 2147483647 (default: the time in seconds); the run "
      "prints the seed it used as seed= N on standard error, and the same seed repeats the run"};
}

// The phrase lands in mid-sentence, so it needs no capital or full stop: "scoring" gives "threads
// for scoring, at least 1".
EnvironmentText threadsVariable(const std::string& work) {
  return {"FOREST_THREADS=N",
          "threads for " + work + ", at least 1 (default: the processors the process may run on)"};
}

EnvironmentText quietVariable(const std::string& leaves) {
  return {"FOREST_QUIET=1", "leaves " + leaves};
}

// The phrase follows "that", so it must start with a verb, as in "hold the data".
EnvironmentText memoryVariable(const std::string& holds) {
  return {"FOREST_MEMORY=N", "bytes of memory, with an optional K, M or G (powers of 1024), that " +
                                 holds + " (default: half the memory the process may use)"};
}

// The default is spelled out as text, 1073741824 being 2^30, and is not computed from a constant
// here.
EnvironmentText lineLimitVariable() {
  return {"FOREST_LINE_LIMIT=N",
          "the longest line of a data file, in bytes, at least 1 (default 1073741824): a longer "
          "line is an error"};
}

}  // namespace forest
