#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/command_line_text.h"
#include "common/program_entry.h"
#include "common/status.h"

namespace forest {

// A program's options written once, each with what reads its value: the usage text, the option
// letters runProgram splits by and the reference table come from the same rows (see
// common/command_line_text.h).

// An option of a program whose settings are a Settings: its text, and what reads its value into
// the settings (the error names the option and the value).
template <class Settings>
struct OptionEntry {
  OptionText text;
  Status (*apply)(const std::string& value, Settings* settings);
};

// A program's command line: the text of its arguments and environment, and its options.
template <class Settings>
struct CommandLineTable {
  CommandLineText text;  // its options are left empty: they are the rows below
  std::vector<OptionEntry<Settings>> options;

  // The whole text: text with the options' texts, in table order.
  CommandLineText describe() const {
    CommandLineText whole = text;
    for (const OptionEntry<Settings>& option : options) whole.options.push_back(option.text);
    return whole;
  }

  // What runProgram needs: the usage text, the letters, the argument counts.
  ProgramInterface interface(UsageStream stream, const std::string& activity) const {
    return programInterface(describe(), stream, activity);
  }

  // Reads the options of line, in the order given (the last of a letter given twice counts), into
  // *settings. REQUIRES every letter of line is one of the table's (splitCommandLine made sure).
  Status applyOptions(const CommandLine& line, Settings* settings) const {
    for (const auto& [letter, value] : line.options) {
      for (const OptionEntry<Settings>& option : options) {
        if (option.text.letter != letter) continue;
        Status applied = option.apply(value, settings);
        if (!applied.isOk()) return applied;
        break;
      }
    }
    return Status::ok();
  }
};

}  // namespace forest
