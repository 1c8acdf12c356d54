#include "tools/scoped_temp_directory.h"

#include <cerrno>
#include <cstring>

#include "common/file_util.h"

namespace forest {

Status ScopedTempDirectory::create(const std::string& parent, const std::string& nameTemplate) {
  const std::string where = parent.empty() ? "." : parent;
  sweepStaleStaging(where);
  std::string path = joinPath(where, nameTemplate);
  if (!directory_.createDirectory(&path)) {
    return Status::error("cannot create a temporary directory in " + where + ": " +
                         std::strerror(errno));
  }
  return Status::ok();
}

}  // namespace forest
