#include "index/instance_count.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

long long countInstances(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return -1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::vector<char> buffer(1 << 20);
  long long count = 0;
  bool lineStart = true;  // the next byte begins a line
  bool first = true;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    const char* p = buffer.data();
    const char* end = p + got;
    if (first && got >= 2 && static_cast<unsigned char>(p[0]) == 0x1f && static_cast<unsigned char>(p[1]) == 0x8b) {
      return -1;  // gzip: its lines are not its bytes
    }
    first = false;
    while (p < end) {
      if (lineStart && *p != '#') ++count;
      const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (newline == nullptr) {
        lineStart = false;
        break;
      }
      p = static_cast<const char*>(newline) + 1;
      lineStart = true;
    }
  }
  return in.bad() ? -1 : count;
}
