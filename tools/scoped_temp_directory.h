#pragma once

#include <string>

#include "common/staging.h"

namespace forest {

// A private directory for the temporary files of one run, removed with everything in it when the
// holder goes away, whether the run succeeded or failed, and when a termination signal ends the
// program (see common/staging.h).
class ScopedTempDirectory {
 public:
  // Creates a new directory inside parent from nameTemplate (one of the staging templates of
  // common/staging.h), after sweeping parent of the staging that dead runs left there. False with
  // errno set when it cannot be made. REQUIRES not created yet.
  bool create(const std::string& parent, const std::string& nameTemplate);
  bool created() const { return !directory_.path().empty(); }
  // The directory; empty until created.
  const std::string& path() const { return directory_.path(); }

 private:
  StagingPath directory_;
};

}  // namespace forest
