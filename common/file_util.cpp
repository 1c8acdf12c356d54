#include "common/file_util.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

namespace {

// A name that no other writer in this or another process uses at the same time: path's own name
// with a suffix, next to path or in temporaryDir when one is given.
std::string temporaryNameFor(const std::string& path, const std::string& temporaryDir) {
  static std::atomic<unsigned long> counter{0};
  const std::string base = temporaryDir.empty() ? path : joinPath(temporaryDir, fs::path(path).filename().string());
  return base + ".tmp." + std::to_string(static_cast<long>(getpid())) + "." + std::to_string(counter++);
}

}  // namespace

Status writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write) {
  return writeFileAtomically(path, write, "");
}

Status writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                           const std::string& temporaryDir) {
  const std::string temporary = temporaryNameFor(path, temporaryDir);
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return Status::error("cannot create " + path);
    written = write(out) && out.flush().good();
    out.close();
    written = written && !out.fail();
  }
  std::error_code error;
  if (written) {
    fs::rename(temporary, path, error);
    if (!error) return Status::ok();
  }
  fs::remove(temporary, error);
  return Status::error("cannot write " + path);
}
