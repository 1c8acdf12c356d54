#include "tools/scoped_temp_directory.h"

#include <cerrno>
#include <cstring>

#include "common/file_util.h"

Status ScopedTempDirectory::create(const std::string& parent, const std::string& prefix) {
  const std::string where = parent.empty() ? "." : parent;
  sweepStaleStaging(where);
  std::string nameTemplate = joinPath(where, stagingDirectoryTemplate(prefix));
  if (!directory_.createDirectory(&nameTemplate)) {
    return Status::error("cannot create a temporary directory in " + where + ": " +
                         std::strerror(errno));
  }
  return Status::ok();
}
