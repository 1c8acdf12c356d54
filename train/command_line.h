#pragma once

#include <string>

#include "train/param.h"

// forestFit's command line: forestFit [options] training_file [model_file].

// The usage text, ending with a newline.
const std::string& usageText();

// Fills param from the command line. Returns false when the command line is not usable; *message
// then holds what to print before the usage text (empty when the usage text alone is due).
bool parseCommandLine(int argc, char** argv, Param* param, std::string* message);

// parseCommandLine, ending the process on failure with the message and the usage text on standard
// error, exit status 1.
void parse_option(int argc, char** argv, Param* param);

// Writes the usage text to standard error and ends the process with status 1.
[[noreturn]] void print_usage();

// The model file name derived from the training path: its last component plus ".model", in the
// current directory ("/data/train.txt" and "train.txt" give "train.txt.model", "a/idx/" gives
// "idx.model").
std::string defaultModelFileName(const std::string& trainingFile);

// The directory of the model trace: "<model_file>.s<method>.S<solver>.m<memory>.dir".
std::string traceDirectoryName(const Param& param);
