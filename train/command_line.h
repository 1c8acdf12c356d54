#pragma once

#include <string>

#include "common/command_line_text.h"
#include "common/program_entry.h"
#include "common/status.h"
#include "train/param.h"

namespace forest {

// forestFit's command line: forestFit [options] training_file [model_file].

// The usage text, ending with a newline.
const std::string& usageText();

// Everything forestFit's --help says, from the one table of its options that also reads them.
CommandLineText forestFitCommandLine();

// What runProgram needs to know of forestFit: the usage text goes to standard error, every option
// letter takes a value, the training path is required and the model file may follow.
ProgramInterface forestFitInterface();

// Fills param from the options and arguments of line. On failure the error holds what to print
// before the usage text (empty when the usage text alone is due). Every value must be, in its
// whole text, a number of its option's kind within its range (see the README's option table).
Status parseCommandLine(const CommandLine& line, Param* param);

// The warning due when training from an index draws a bootstrap sample (-b) larger than the
// instance cache (-m), saying what happens instead; empty when none is due.
std::string bootstrapBeyondCacheWarning(const Param& param);

// Method 0 trains from an index directory: a regular file at the training path is a data file,
// and the error says how to train from it. Other paths are left for the index reader to judge.
Status checkTrainingPath(const Param& param);

// The model file name derived from the training path: its last component plus ".model", in the
// current directory ("/data/train.txt" and "train.txt" give "train.txt.model", "a/idx/" gives
// "idx.model").
std::string defaultModelFileName(const std::string& trainingFile);

// The directory of the model trace: "<model_file>.s<method>.S<solver>.m<memory>.dir".
std::string traceDirectoryName(const Param& param);

}  // namespace forest
