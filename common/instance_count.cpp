#include "common/instance_count.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "common/byte_source.h"
#include "common/file_util.h"
#include "common/first_exception.h"

namespace forest {

namespace {

// The file is scanned in stretches of this many bytes, each as a task.
constexpr long long kScanChunkBytes = 8 << 20;

// The end of the last chunk: it is read to the end of the file, however large the file said it
// was (files of /proc say 0).
constexpr long long kToEnd = std::numeric_limits<long long>::max();

// What the scan of one stretch of bytes found.
struct ChunkScan {
  long long instances = 0;  // instance lines beginning in it
  long lines = 0;           // newlines in it
  bool failed = false;      // a read error
};

// Calls atInstance(byte offset, lines before it in the stretch, instances before it in the
// stretch) at the first byte of every instance line that begins in bytes [begin, end) of path,
// or from begin to the end of the file when end is kToEnd. A line begins at the file's first byte
// and after every newline; it is an instance unless it begins with '#'.
template <typename AtInstance>
ChunkScan scanChunk(const std::string& path, long long begin, long long end,
                    AtInstance atInstance) {
  ChunkScan scan;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  bool lineStart = true;  // the next byte begins a line
  if (in && begin > 0) {
    char before = 0;
    in.seekg(begin - 1);
    lineStart = in.get(before) && before == '\n';
  }
  long long offset = begin;  // of the buffer's first byte in the file
  while (in && offset < end) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<long long>(end - offset, buffer.size()));
    in.read(buffer.data(), static_cast<std::streamsize>(want));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    const char* p = buffer.data();
    const char* stop = p + got;
    while (p < stop) {
      if (lineStart && *p != '#') {
        atInstance(offset + (p - buffer.data()), scan.lines, scan.instances);
        ++scan.instances;
      }
      const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
      if (newline == nullptr) {
        lineStart = false;
        break;
      }
      p = static_cast<const char*>(newline) + 1;
      lineStart = true;
      ++scan.lines;
    }
    offset += static_cast<long long>(got);
  }
  // Short of its end, or a read error, unless the last chunk met the end of the file.
  scan.failed = !in.is_open() || in.bad() || (offset < end && end != kToEnd);
  return scan;
}

// The size of path when its lines are its bytes (a plain regular file, not gzip), else -1.
long long plainFileSize(const std::string& path) {
  std::error_code error;
  if (isStandardStream(path) || !std::filesystem::is_regular_file(path, error)) return -1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  char magic[2] = {0, 0};
  in.read(magic, 2);
  if (startsWithGzipMagic(magic, static_cast<std::size_t>(in.gcount()))) {
    return -1;  // gzip: its lines are not its bytes
  }
  const long long size = static_cast<long long>(std::filesystem::file_size(path, error));
  return error ? -1 : size;
}

// Chunks of a file of size bytes: at least one, which reads what there is.
std::size_t chunkCount(long long size) {
  return static_cast<std::size_t>(
      std::max<long long>(1, (size + kScanChunkBytes - 1) / kScanChunkBytes));
}

// The bytes [begin, end) of chunk c of a file of size bytes.
std::pair<long long, long long> chunkBytes(std::size_t c, long long size) {
  const long long begin = static_cast<long long>(c) * kScanChunkBytes;
  return {begin, c + 1 == chunkCount(size) ? kToEnd : begin + kScanChunkBytes};
}

// Counts the lines and instances of every chunk of path, a plain file of size bytes, each as a
// task of the enclosing parallel region; false after a read error.
bool countChunks(const std::string& path, long long size, std::vector<ChunkScan>* chunks) {
  const std::size_t count = chunkCount(size);
  chunks->assign(count, ChunkScan());
  FirstException failure;
#pragma omp taskloop shared(chunks, path, failure) grainsize(1) if (count > 1)
  for (std::size_t c = 0; c < count; ++c) {
    failure.run([&] {
      const auto [begin, end] = chunkBytes(c, size);
      (*chunks)[c] = scanChunk(path, begin, end, [](long long, long, long long) {});
    });
  }
  failure.rethrow();
  return std::none_of(chunks->begin(), chunks->end(),
                      [](const ChunkScan& chunk) { return chunk.failed; });
}

}  // namespace

long long countInstances(const std::string& path) {
  const long long size = plainFileSize(path);
  std::vector<ChunkScan> chunks;
  if (size < 0 || !countChunks(path, size, &chunks)) return -1;
  long long instances = 0;
  for (const ChunkScan& chunk : chunks) instances += chunk.instances;
  return instances;
}

long long findStretchStarts(const std::string& path, int stretchSize, int pieceSize,
                            std::vector<DataPosition>* starts) {
  starts->clear();
  const long long size = plainFileSize(path);
  std::vector<ChunkScan> chunks;
  if (size < 0 || !countChunks(path, size, &chunks)) return -1;
  // With the counts of the chunks before it, each chunk finds its own starts in a second pass;
  // they are joined in file order.
  const std::size_t count = chunks.size();
  std::vector<long> linesBefore(count);
  std::vector<long long> instancesBefore(count);
  long lines = 0;
  long long instances = 0;
  for (std::size_t c = 0; c < count; ++c) {
    linesBefore[c] = lines;
    instancesBefore[c] = instances;
    lines += chunks[c].lines;
    instances += chunks[c].instances;
  }
  std::vector<std::vector<DataPosition>> found(count);
  std::vector<char> failed(count, 0);
  FirstException failure;
#pragma omp taskloop shared(path, linesBefore, instancesBefore, found, failed, failure) \
    grainsize(1) if (count > 1)
  for (std::size_t c = 0; c < count; ++c) {
    failure.run([&] {
      const auto [begin, end] = chunkBytes(c, size);
      failed[c] = scanChunk(path, begin, end, [&](long long offset, long line, long long instance) {
                    const long long id = instancesBefore[c] + instance;
                    if (id % stretchSize % pieceSize == 0)
                      found[c].push_back({offset, linesBefore[c] + line, static_cast<int>(id)});
                  }).failed;
    });
  }
  failure.rethrow();
  if (std::any_of(failed.begin(), failed.end(), [](char f) { return f != 0; })) return -1;
  for (const std::vector<DataPosition>& part : found) {
    starts->insert(starts->end(), part.begin(), part.end());
  }
  return instances;
}

}  // namespace forest
