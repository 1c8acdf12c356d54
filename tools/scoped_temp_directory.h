#pragma once

#include <string>

#include "common/status.h"

// A private directory for the temporary files of one run, removed with everything in it when the
// holder goes away, whether the run succeeded or failed.
class ScopedTempDirectory {
 public:
  ScopedTempDirectory() = default;
  ~ScopedTempDirectory();
  ScopedTempDirectory(const ScopedTempDirectory&) = delete;
  ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;

  // Creates a new directory with a unique name (prefix followed by random characters) inside
  // parent. REQUIRES not created yet. The error names parent.
  Status create(const std::string& parent, const std::string& prefix);
  bool created() const { return !path_.empty(); }
  // The directory; empty until created.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
