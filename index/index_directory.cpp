#include "index/index_directory.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

}  // namespace

Status prepareIndexDirectory(const std::string& path, const std::string& dataFile) {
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
    // The entries go, the directory itself stays: a link to an index elsewhere keeps pointing there.
    std::vector<fs::path> entries;
    for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
      entries.push_back(entry->path());
    }
    if (error) return Status::error("cannot list index directory " + path + ": " + error.message());
    for (const fs::path& entry : entries) {
      fs::remove_all(entry, error);
      if (error) return Status::error("cannot remove " + entry.string() + ": " + error.message());
    }
    return Status::ok();
  }
  if (!fs::create_directory(path, error)) {
    return Status::error("cannot create index directory " + path + (error ? ": " + error.message() : ""));
  }
  return Status::ok();
}

std::string defaultIndexDirectory(const std::string& dataFile) {
  const std::size_t slash = dataFile.rfind('/');
  const std::string name = slash == std::string::npos ? dataFile : dataFile.substr(slash + 1);
  return name + ".index";
}
