// long_line_bench [benchmark flags]: reads a data file of one long line through the scorers' chunk
// reader (DataLoader::readUnparsed with the scoring chunk size), for lines of 16, 64 and 256 MiB.
// The time per byte stays the same as the line grows when no byte is searched twice.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/data_loader.h"
#include "tools/scorer.h"

using namespace forest;

namespace {

// A data file of one instance line of at least bytes bytes, in the system's temporary directory.
std::string writeLongLine(std::size_t bytes) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("long_line_bench." + std::to_string(bytes)))
          .string();
  std::ofstream out(path, std::ios::binary);
  std::string line = "1";
  for (int index = 1; line.size() < bytes; ++index) line += ' ' + std::to_string(index) + ":0.5";
  line += '\n';
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  return path;
}

void readLongLine(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string path = writeLongLine(bytes);
  UnparsedLines lines;
  for (auto _ : state) {
    DataLoader loader(path);
    while (!loader.atEnd()) loader.readUnparsed(kScoreChunkBytes, &lines);
    benchmark::DoNotOptimize(lines.endReading());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  std::remove(path.c_str());
}

BENCHMARK(readLongLine)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
