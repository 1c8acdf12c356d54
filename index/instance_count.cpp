#include "index/instance_count.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/file_util.h"

namespace forest {

namespace {

// Calls atInstance(byte offset, lines before it, instances before it) at the first byte of every
// instance line and returns the number of instances; -1 for a file whose lines are not its bytes.
template <typename AtInstance>
long long scanInstanceLines(const std::string& path, AtInstance atInstance) {
  std::error_code error;
  if (isStandardStream(path) || !std::filesystem::is_regular_file(path, error)) return -1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::vector<char> buffer(1 << 20);
  long long count = 0;
  long lines = 0;
  long long offset = 0;   // of the buffer's first byte in the file
  bool lineStart = true;  // the next byte begins a line
  bool first = true;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    const char* p = buffer.data();
    const char* end = p + got;
    if (first && got >= 2 && static_cast<unsigned char>(p[0]) == 0x1f &&
        static_cast<unsigned char>(p[1]) == 0x8b) {
      return -1;  // gzip: its lines are not its bytes
    }
    first = false;
    while (p < end) {
      if (lineStart && *p != '#') {
        atInstance(offset + (p - buffer.data()), lines, count);
        ++count;
      }
      const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (newline == nullptr) {
        lineStart = false;
        break;
      }
      p = static_cast<const char*>(newline) + 1;
      lineStart = true;
      ++lines;
    }
    offset += static_cast<long long>(got);
  }
  return in.bad() ? -1 : count;
}

}  // namespace

long long countInstances(const std::string& path) {
  return scanInstanceLines(path, [](long long, long, long long) {});
}

long long findStretchStarts(const std::string& path, int stretchSize, int pieceSize,
                            std::vector<DataPosition>* starts) {
  starts->clear();
  const long long count =
      scanInstanceLines(path, [&](long long offset, long lines, long long instances) {
        if (instances % stretchSize % pieceSize == 0)
          starts->push_back({offset, lines, static_cast<int>(instances)});
      });
  if (count < 0) starts->clear();
  return count;
}

}  // namespace forest
