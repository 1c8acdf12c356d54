#include "tools/scoped_temp_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/file_util.h"

ScopedTempDirectory::~ScopedTempDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Status ScopedTempDirectory::create(const std::string& parent, const std::string& prefix) {
  const std::string pattern = joinPath(parent.empty() ? "." : parent, prefix + "XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp picks a name no other file has and creates the directory in one step (mode 0700).
  if (mkdtemp(name.data()) == nullptr) {
    return Status::error("cannot create a temporary directory in " + (parent.empty() ? "." : parent) + ": " +
                         std::strerror(errno));
  }
  path_ = name.data();
  return Status::ok();
}
