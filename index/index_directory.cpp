#include "index/index_directory.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/file_util.h"

namespace fs = std::filesystem;

namespace {

// The longest part of the index directory's name kept in its staging name, which then stays below
// the file-name limit of 255 bytes.
constexpr std::size_t kKeptNameBytes = 200;

bool looksLikeIndex(const fs::path& dir, std::error_code& error) {
  if (fs::exists(dir / "metainfo.txt", error) || fs::exists(dir / "tree0", error)) return true;
  fs::directory_iterator entry(dir, error);
  if (error) return false;
  if (entry == fs::directory_iterator()) return true;  // empty
  const bool onlyRandom = entry->path().filename() == "random";
  return onlyRandom && ++entry == fs::directory_iterator();
}

// Whether file lies inside dir (at any depth), comparing the paths with links resolved.
bool contains(const fs::path& dir, const fs::path& file) {
  std::error_code error;
  const fs::path root = fs::weakly_canonical(dir, error);
  if (error) return false;
  const fs::path target = fs::weakly_canonical(file, error);
  if (error) return false;
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end() && !r->empty(); ++r, ++t) {
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

// The directory the index goes to: path with a trailing slash dropped and, when it is a link,
// where the link leads, so that the link keeps pointing at the new index.
fs::path installedLocation(const std::string& path) {
  fs::path location = fs::path(path);
  if (location.filename().empty()) location = location.parent_path();
  std::error_code error;
  if (fs::is_symlink(location, error)) {
    const fs::path resolved = fs::canonical(location, error);
    if (!error) return resolved;
  }
  return location;
}

// Gives staging, until now private, the mode of the index it replaces (and where the process may
// its owner and group), or 0777 & ~umask for a new index.
Status takeFinalMode(const std::string& staging, const fs::path& location) {
  const int fd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Status::error("cannot open the new index " + staging + ": " + std::strerror(errno));
  }
  struct stat earlier;
  mode_t mode = creationMode(0777);
  if (stat(location.c_str(), &earlier) == 0 && S_ISDIR(earlier.st_mode)) {
    keepOwnership(fd, earlier.st_uid, earlier.st_gid);
    mode = earlier.st_mode & 07777;
  }
  const int changed = fchmod(fd, mode) == 0 ? 0 : errno;
  close(fd);
  if (changed != 0) {
    return Status::error("cannot set the mode of the new index " + staging + ": " +
                         std::strerror(changed));
  }
  return Status::ok();
}

}  // namespace

Status stageIndexDirectory(const std::string& path, const std::string& dataFile, std::string* staging) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      return Status::error("index directory " + path + " exists and is not a directory; not removing it");
    }
    if (!looksLikeIndex(path, error)) {
      return Status::error("index directory " + path + " is not empty and holds no index; not removing it");
    }
    if (contains(path, dataFile)) {
      return Status::error("index directory " + path + " holds the data file " + dataFile + "; not removing it");
    }
  }
  const fs::path location = installedLocation(path);
  const fs::path parent = location.parent_path().empty() ? fs::path(".") : location.parent_path();
  std::string name = location.filename().string();
  if (name.size() > kKeptNameBytes) name.resize(kKeptNameBytes);
  std::string pattern = (parent / ("." + name + ".forestGrow-XXXXXX")).string();
  // mkdtemp makes the directory private (0700); it gets its final mode when it is installed.
  if (mkdtemp(pattern.data()) == nullptr) {
    return Status::error("cannot create index directory " + path + ": " + std::strerror(errno));
  }
  *staging = pattern;
  return Status::ok();
}

Status installIndexDirectory(const std::string& staging, const std::string& path) {
  const fs::path location = installedLocation(path);
  const Status moded = takeFinalMode(staging, location);
  if (!moded.isOk()) {
    discardStagingDirectory(staging);
    return moded;
  }
  std::error_code error;
  if (!fs::exists(location, error)) {
    fs::rename(staging, location, error);
  } else if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, location.c_str(), RENAME_EXCHANGE) != 0) {
    error = std::error_code(errno, std::generic_category());
    if (errno == EINVAL) {
      // A file system without atomic exchange: the earlier index steps aside for a moment.
      const std::string aside = staging + ".old";
      fs::rename(location, aside, error);
      if (!error) {
        fs::rename(staging, location, error);
        if (error) fs::rename(aside, location);
        discardStagingDirectory(aside);
      }
    }
  }
  // After the exchange the earlier index sits at the staging path.
  discardStagingDirectory(staging);
  if (error) return Status::error("cannot install index directory " + path + ": " + error.message());
  return Status::ok();
}

void discardStagingDirectory(const std::string& staging) {
  std::error_code ignored;
  fs::remove_all(staging, ignored);
}

std::string defaultIndexDirectory(const std::string& dataFile) {
  const std::size_t slash = dataFile.rfind('/');
  const std::string name = slash == std::string::npos ? dataFile : dataFile.substr(slash + 1);
  return name + ".index";
}
