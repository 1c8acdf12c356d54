#include "tools/shuffler.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <ostream>
#include <queue>
#include <utility>
#include <vector>

#include "common/binary_stream.h"
#include "common/data_loader.h"
#include "common/file_util.h"
#include "common/staging.h"
#include "tools/scoped_temp_directory.h"

namespace forest {

namespace {

// Runs merged at once; more are merged in passes, so the number of open files stays bounded
// however many blocks the input has.
constexpr std::size_t kMergeFanIn = 256;
// Output text collected before it is handed to the stream.
constexpr std::size_t kOutputBatchBytes = 1 << 16;

// Receives the merged records in key order; false when it can take no more.
using RecordSink = std::function<bool(const instance& x, int32_t key)>;

template <typename T>
void appendInteger(std::string& out, T value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// One output line: the label, a blank, then "index:value " per feature, then a newline.
void appendLine(std::string& out, const instance& x) {
  appendInteger(out, x.label);
  out += ' ';
  x.features.appendText(out);
  out += '\n';
}

// Writes lines to a text stream in large batches.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  bool write(const instance& x) {
    appendLine(text_, x);
    return text_.size() < kOutputBatchBytes || flush();
  }
  bool flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
    return out_.good();
  }

 private:
  std::ostream& out_;
  std::string text_;
};

enum class ReadOutcome { kRecord, kEnd, kTorn };

// Reads one temporary record (instance record, then its key).
ReadOutcome readKeyedRecord(std::istream& in, instance* x, int32_t* key) {
  if (in.peek() == std::istream::traits_type::eof()) return ReadOutcome::kEnd;
  if (!(in >> *x) || !readInt32(in, key)) return ReadOutcome::kTorn;
  return ReadOutcome::kRecord;
}

// Merges the runs (each sorted by key) into sink in ascending key order; among equal keys the
// earlier run comes first, so merging consecutive groups of runs first gives the same order.
Status mergeRuns(const std::vector<std::string>& runs, const RecordSink& sink) {
  const std::size_t k = runs.size();
  std::vector<std::ifstream> inputs(k);
  std::vector<instance> current(k);
  using Head = std::pair<int32_t, std::size_t>;  // (key, run)
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  auto advance = [&](std::size_t r) -> Status {
    int32_t key = 0;
    switch (readKeyedRecord(inputs[r], &current[r], &key)) {
      case ReadOutcome::kRecord:
        heads.push({key, r});
        return Status::ok();
      case ReadOutcome::kEnd:
        return Status::ok();
      case ReadOutcome::kTorn:
        break;
    }
    return Status::error("temporary file " + runs[r] + " is truncated or corrupt");
  };
  for (std::size_t r = 0; r < k; ++r) {
    inputs[r].open(runs[r], std::ios::binary);
    if (!inputs[r]) return Status::error("cannot open temporary file " + runs[r]);
    Status first = advance(r);
    if (!first.isOk()) return first;
  }
  while (!heads.empty()) {
    const auto [key, r] = heads.top();
    heads.pop();
    if (!sink(current[r], key)) return Status::error("cannot write the merged records");
    Status next = advance(r);
    if (!next.isOk()) return next;
  }
  return Status::ok();
}

// Merges groups of runs into new runs until at most kMergeFanIn remain; merged runs are removed.
Status reduceRuns(const std::string& tempDir, std::vector<std::string>* runs) {
  for (int pass = 0; runs->size() > kMergeFanIn; ++pass) {
    std::vector<std::string> merged;
    for (std::size_t first = 0; first < runs->size(); first += kMergeFanIn) {
      const std::vector<std::string> group(
          runs->begin() + first, runs->begin() + std::min(runs->size(), first + kMergeFanIn));
      const std::string path =
          joinPath(tempDir, "merge" + std::to_string(pass) + "_" + std::to_string(merged.size()));
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) {
        return Status::error("cannot create temporary file " + path + ": " +
                             systemErrorText(errno));
      }
      Status status = mergeRuns(group, [&out](const instance& x, int32_t key) {
        out << x;
        writeInt32(out, key);
        return out.good();
      });
      out.close();
      // A run that cannot be written stops the merge too; its own message gives the reason.
      if (!out) {
        return Status::error("cannot write temporary file " + path + ": " + systemErrorText(errno));
      }
      if (!status.isOk()) return status;
      std::error_code ignored;
      for (const std::string& run : group) std::filesystem::remove(run, ignored);
      merged.push_back(path);
    }
    *runs = std::move(merged);
  }
  return Status::ok();
}

Status writeTemporaryFile(const std::string& path, const std::vector<instance>& block,
                          const std::vector<int32_t>& keys, const std::vector<int>& order) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return Status::error("cannot create temporary file " + path + ": " + systemErrorText(errno));
  }
  for (int i : order) {
    out << block[i];
    writeInt32(out, keys[i]);
  }
  out.close();
  if (!out) {
    return Status::error("cannot write temporary file " + path + ": " + systemErrorText(errno));
  }
  return Status::ok();
}

}  // namespace

Status shuffleDataFile(const std::string& dataFile, const LineLimit& lineLimit,
                       const std::string& outputFile, int blockSize, RandomGenerator& random,
                       std::ostream& progress, ProgressLog& log) {
  DataLoader loader(dataFile, lineLimit);
  if (!loader.isOpen()) return Status::error("cannot open data file " + dataFile);

  // Everything a run writes before its output is complete lives in its private directory, also
  // the output's own temporary file: a run that is killed leaves nothing outside it. It goes
  // beside the file the output's links lead to, where the output's rename happens; for an output
  // written in place (standard output, a FIFO) into the working directory. Made before any work,
  // it is also the check that the output can be written at all.
  OutputTarget target;
  Status found = findOutputTarget(outputFile, &target);
  if (!found.isOk()) return found;
  ScopedTempDirectory tempDir;
  if (!tempDir.create(outputDirectory(target), shuffleStagingTemplate()))
    return Status::error("cannot create " + outputFile + ": " + systemErrorText(errno));
  std::vector<std::string> runs;
  long long total = 0;
  std::vector<instance> block;
  std::vector<int32_t> keys;
  std::vector<int> order;
  for (;;) {
    block.clear();
    Status read = loader.readInstances(blockSize, &block);
    if (!read.isOk()) return read;
    const int n = static_cast<int>(block.size());
    if (log.due()) log.stream() << total + n << " rows read" << std::endl;
    keys.resize(n);
    for (int i = 0; i < n; ++i) keys[i] = static_cast<int32_t>(random());
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[a] < keys[b]; });

    if (runs.empty() && n < blockSize) {
      return writeFileAtomically(
          outputFile,
          [&](std::ostream& out) {
            LineWriter lines(out);
            for (int i : order) {
              if (!lines.write(block[i])) return false;
            }
            return lines.flush();
          },
          tempDir.path());
    }
    const std::string path = joinPath(tempDir.path(), "tmp" + std::to_string(runs.size()));
    Status written = writeTemporaryFile(path, block, keys, order);
    if (!written.isOk()) return written;
    runs.push_back(path);
    total += n;
    progress << n << std::endl;
    // A line reader meets the end of a file whose last byte is a newline only on the read after its
    // last line, which yields nothing: then a full last block is followed by one more, empty,
    // block.
    if (n < blockSize || (loader.atEnd() && !loader.endsWithNewline())) break;
  }
  block = std::vector<instance>();  // the merge needs none of it

  progress << "Merge" << std::endl;
  Status reduced = reduceRuns(tempDir.path(), &runs);
  if (!reduced.isOk()) return reduced;
  Status merged = Status::ok();
  bool outputFailed = false;
  long long written = 0;
  Status saved = writeFileAtomically(
      outputFile,
      [&](std::ostream& out) {
        LineWriter lines(out);
        merged = mergeRuns(runs, [&](const instance& x, int32_t) {
          ++written;
          // The clock is asked every 4096 rows only: the merge is a hot loop.
          if ((written & 4095) == 0 && log.due())
            log.stream() << written << " of " << total << " rows merged" << std::endl;
          outputFailed = !lines.write(x);
          return !outputFailed;
        });
        return merged.isOk() && lines.flush();
      },
      tempDir.path());
  // A failed write to the output is reported by the writer, with the system's reason.
  if (!merged.isOk() && !outputFailed) return merged;
  if (!saved.isOk()) return saved;
  if (written != total) {
    return Status::error("temporary files of " + outputFile + " lost records: merged " +
                         std::to_string(written) + " of " + std::to_string(total));
  }
  return Status::ok();
}

}  // namespace forest
