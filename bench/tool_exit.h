#pragma once

#include <cstdlib>
#include <iostream>
#include <string>

#include "common/status.h"

namespace forest {

// Ends a benchmark tool on a failure: the message and a newline on standard error, exit status 1.
// For the mains of bench/ alone; the libraries return a Status, and the suite's programs end
// through runProgram (common/program_entry.h).
[[noreturn]] inline void fatal(const std::string& message) {
  std::cout.flush();
  std::cerr << message << '\n';
  std::cerr.flush();
  std::exit(1);
}

// Ends the tool through fatal() when status is an error; returns otherwise.
inline void exitOnError(const Status& status) {
  if (!status.isOk()) fatal(status.message());
}

}  // namespace forest
