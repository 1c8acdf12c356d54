#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// For readers that take a path: a private directory for the whole fuzzing process, removed at exit,
// into which each input is written under a fixed name before the reader opens it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "forest-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

  // Writes the bytes as path()/name (replacing an earlier input) and returns the file's path.
  std::string write(const std::string& name, const uint8_t* data, std::size_t size) const {
    const std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) abort();
    return file;
  }

 private:
  std::string path_;
};

// The fuzzing process's one scratch directory.
inline const ScratchDirectory& scratch() {
  static const ScratchDirectory directory;
  return directory;
}
