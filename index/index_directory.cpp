#include "index/index_directory.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "common/file_util.h"
#include "common/quoted_input.h"
#include "common/staging.h"
#include "index/feature_map_file.h"
#include "index/index_metadata.h"
#include "index/packed_tree_file.h"
#include "index/tree_range.h"

namespace forest {

namespace fs = std::filesystem;

namespace {

// The longest part of the index directory's name kept in its staging name, which then stays below
// the file-name limit of 255 bytes.
constexpr std::size_t kKeptNameBytes = 200;

// The levels of an index directory, each with the names it may hold.
enum class IndexLevel { kTop, kTree, kClasses };

bool isDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool startsWith(const std::string& name, const std::string& prefix) {
  return name.compare(0, prefix.size(), prefix) == 0;
}

// A block file name: r, then any number of _<slot>.
bool isBlockFileName(const std::string& name) {
  if (name.empty() || name[0] != 'r') return false;
  for (std::size_t at = 1; at < name.size();) {
    if (name[at] != '_') return false;
    const std::size_t end = std::min(name.find('_', at + 1), name.size());
    if (!isDecimal(name.substr(at + 1, end - at - 1))) return false;
    at = end;
  }
  return true;
}

// Whether a regular file of this name belongs at level: one of the index's own files, or the
// temporary file an interrupted write of one leaves (<name>.tmp.<pid>-<host>.<suffix>).
bool isIndexFileName(IndexLevel level, const std::string& name) {
  const std::size_t temporary = name.find(".tmp.");
  if (temporary != std::string::npos) return isIndexFileName(level, name.substr(0, temporary));
  switch (level) {
    case IndexLevel::kTop:
      return name == "metainfo.txt" || name == "random" || name == "trees.txt" ||
             name == kFeatureMapFile;
    case IndexLevel::kTree:
      return name == "metainfo.txt" || name == kPackedBlockFile || isBlockFileName(name);
    case IndexLevel::kClasses: {
      if (!startsWith(name, "class")) return false;
      const std::string label = name.substr(5);
      return isDecimal(!label.empty() && label[0] == '-' ? label.substr(1) : label);
    }
  }
  return false;
}

// The level a subdirectory of this name opens at level, if an index holds such a directory.
std::optional<IndexLevel> subdirectoryLevel(IndexLevel level, const std::string& name) {
  if (level != IndexLevel::kTop) return std::nullopt;
  if (name == "classDir") return IndexLevel::kClasses;
  if (startsWith(name, "tree") && isDecimal(name.substr(4))) return IndexLevel::kTree;
  return std::nullopt;
}

// The first entry under dir (names in sorted order, depth first) that an index at level does not
// hold, as a path relative to the index; empty when every entry belongs. Links are never followed:
// a link is foreign. An entry that cannot be read is reported through error.
std::string firstForeignEntry(const fs::path& dir, IndexLevel level, const fs::path& relative,
                              std::error_code& error) {
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  if (error) return "";
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const fs::file_status status = entry.symlink_status(error);
    if (error) return "";
    if (fs::is_regular_file(status) && isIndexFileName(level, name)) continue;
    const std::optional<IndexLevel> inner = subdirectoryLevel(level, name);
    if (!fs::is_directory(status) || !inner) return (relative / name).string();
    std::string foreign = firstForeignEntry(entry.path(), *inner, relative / name, error);
    if (error || !foreign.empty()) return foreign;
  }
  return "";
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
    fs::path resolved = fs::canonical(location, error);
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

void discardStagingDirectory(const std::string& staging) {
  std::error_code ignored;
  fs::remove_all(staging, ignored);
}

}  // namespace

Status stageIndexDirectory(const std::string& path, const std::string& dataFile,
                           StagingPath* staging) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      return Status::error("index directory " + path +
                           " exists and is not a directory; not removing it");
    }
    // Only what forestGrow and forestClass write may be replaced: a directory that merely holds a
    // metainfo.txt beside other work is not an index.
    const std::string foreign = firstForeignEntry(path, IndexLevel::kTop, "", error);
    if (error)
      return Status::error("cannot read index directory " + path + ": " + error.message() +
                           "; not removing it");
    if (!foreign.empty()) {
      return Status::error("index directory " + path + " holds " + quoteInput(foreign) +
                           ", which is no part of an index; not removing it");
    }
    if (contains(path, dataFile)) {
      return Status::error("index directory " + path + " holds the data file " + dataFile +
                           "; not removing it");
    }
  }
  const fs::path location = installedLocation(path);
  const fs::path parent = location.parent_path().empty() ? fs::path(".") : location.parent_path();
  std::string name = location.filename().string();
  if (name.size() > kKeptNameBytes) name.resize(kKeptNameBytes);
  sweepStaleStaging(parent.string());
  std::string pattern = (parent / indexStagingTemplate(name)).string();
  // The directory is private (0700); it gets its final mode when it is installed.
  if (!staging->createDirectory(&pattern)) {
    return Status::error("cannot create index directory " + path + ": " + std::strerror(errno));
  }
  return Status::ok();
}

Status checkStagedIndex(const std::string& staging) {
  const auto lost = [&](const std::string& file) {
    return Status::error("the index being built in " + staging + " no longer holds " + file +
                         ": another process removed it; the index is not installed");
  };
  int firstTree = 0;
  int lastTree = -1;
  const std::string metadata = joinPath(staging, "metainfo.txt");
  const std::string range = joinPath(staging, kTreeRangeFile);
  std::error_code error;
  if (fs::is_regular_file(metadata, error)) {
    IndexMetadata index;
    Status read = readIndexMetadata(staging, &index);
    if (!read.isOk()) return read;
    lastTree = index.treeCount - 1;
  } else if (fs::is_regular_file(range, error)) {
    TreeRangeDescription description;
    Status read = readTreeRangeDescription(staging, &description);
    if (!read.isOk()) return read;
    firstTree = description.firstTree;
    lastTree = description.lastTree;
  } else {
    return lost(metadata);
  }
  const std::string random = joinPath(staging, "random");
  if (!fs::is_regular_file(random, error)) return lost(random);
  for (int k = firstTree; k <= lastTree; ++k) {
    const std::string tree = joinPath(treeDirectory(staging, k), "metainfo.txt");
    if (!fs::is_regular_file(tree, error)) return lost(tree);
  }
  return Status::ok();
}

Status installIndexDirectory(const std::string& staging, const std::string& path) {
  const fs::path location = installedLocation(path);
  Status ready = checkStagedIndex(staging);
  if (ready.isOk()) ready = takeFinalMode(staging, location);
  if (!ready.isOk()) {
    discardStagingDirectory(staging);
    return ready;
  }
  std::error_code error;
  if (!fs::exists(location, error)) {
    fs::rename(staging, location, error);
  } else if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, location.c_str(), RENAME_EXCHANGE) !=
             0) {
    error = std::error_code(errno, std::generic_category());
    if (errno == EINVAL) {
      // A file system without atomic exchange: the earlier index steps aside for a moment, during
      // which a termination signal would remove the new index and leave the earlier one aside.
      TerminationSignalsDeferred deferred;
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
  if (error)
    return Status::error("cannot install index directory " + path + ": " + error.message());
  return Status::ok();
}

std::string defaultIndexDirectory(const std::string& dataFile) {
  return lastPathComponent(dataFile) + ".index";
}

}  // namespace forest
