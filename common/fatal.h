#pragma once

#include <string>

#include "common/status.h"

namespace forest {

// The one way a process of this suite ends on a failure: the message and a newline on standard
// error, exit status 1. Programs call it in main; library code calls it only for the conditions the
// system defines as ending the process (cache limits, wrong objective types).
[[noreturn]] void fatal(const std::string& message);

// Ends the process through fatal() when status is an error; returns otherwise.
void exitOnError(const Status& status);

}  // namespace forest
