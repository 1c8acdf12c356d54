/*
 * Makes a run's private directory under parent, sweeping stale staging first; an empty parent
 * means the current directory.
 */
#include "tools/scoped_temp_directory.h"

#include "common/file_util.h"

namespace forest {

bool ScopedTempDirectory::create(const std::string& parent, const std::string& nameTemplate) {
  const std::string where = parent.empty() ? "." : parent;
  sweepStaleStaging(where);
  std::string path = joinPath(where, nameTemplate);
  return directory_.createDirectory(&path);
}

}  // namespace forest
