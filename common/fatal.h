#pragma once

#include <string>

#include "common/status.h"

namespace forest {

// Ends the process on a failure: the message and a newline on standard error, exit status 1. For
// the benchmark tools' mains; library code returns a Status instead, and the suite's programs end
// through runProgram (common/program_entry.h).
[[noreturn]] void fatal(const std::string& message);

// Ends the process through fatal() when status is an error; returns otherwise.
void exitOnError(const Status& status);

}  // namespace forest
