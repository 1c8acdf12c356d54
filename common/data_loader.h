#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/data_line.h"
#include "common/instance.h"
#include "common/instance_array.h"
#include "common/status.h"

namespace forest {

// The longest line a data file may hold, in bytes without its line end, unless the program's
// settings give another number of bytes (FOREST_LINE_LIMIT, common/settings.h): 1 GiB.
constexpr std::size_t kDefaultMaxLineBytes = std::size_t(1) << 30;

// The line limit a program's settings give: a number of bytes, or the error of a setting that is
// no such number, with which every read then fails (a run that reads no data file goes on).
struct LineLimit {
  std::size_t bytes = kDefaultMaxLineBytes;
  Status error = Status::ok();
};

// Where a line of a data file begins: its byte offset, the number of lines before it (comment
// lines included) and the identifier of the first instance from there on.
struct DataPosition {
  long long byteOffset = 0;
  long lineNumber = 0;
  int instanceId = 0;
};

// Whole lines of a data file that DataLoader::readUnparsed has read but not parsed, so that another
// thread can parse them while the reader goes on. Finding where a line ends is left to that thread
// too, so the lines do not know their numbers in the file: the number in a message is settled by
// error() once the lines before them are counted.
class UnparsedLines {
 public:
  // What parseEach found: the lines it went through (comment lines included) and, when one breaks
  // the format, its number among them (from 1) and the reason.
  struct Outcome {
    long lines = 0;
    long badLine = 0;
    std::string reason;
  };

  // Parses the lines in order into one Instance, reused from line to line (so that a line costs no
  // allocation once its storage has grown), and hands each instance line to use, which must not
  // keep it; comment lines are skipped. Stops at the first line that breaks the format or is longer
  // than the limit. Identifiers count from 0 within these lines.
  Outcome parseEach(const std::function<void(Instance* x)>& use) const;
  // What ends the reading of the file at these lines, given what parseEach found and the number of
  // lines before them: "path:line: reason" for a bad line among them, else the reader's own error
  // after them (the next line is longer than the limit, a read failed); ok when there is none.
  Status error(const Outcome& outcome, long linesBefore) const;
  // Whether the reader stopped after these lines: there is nothing more to read.
  bool endReading() const { return nextLineTooLong_ || !readError_.isOk(); }

 private:
  friend class DataLoader;
  std::string path_;
  // Whole lines with their line ends (the file's last line may have none): the first length_ bytes
  // of bytes_, whose storage is used again by the next readUnparsed into the same object.
  std::vector<char> bytes_;
  std::size_t length_ = 0;
  std::size_t maxLineBytes_ = kDefaultMaxLineBytes;
  std::size_t spareFeatures_ = 0;
  LabelRule labelRule_ = LabelRule::kRequired;
  bool nextLineTooLong_ = false;
  Status readError_ = Status::ok();
};

// Sequential reader of a data file. Reads a large buffer at a time and parses from memory. Instance
// identifiers are the reading order from 0 (comment lines excluded), across all calls. The file
// may be "-" (standard input) or gzip-compressed (see common/byte_source.h). A line longer than
// the limit stops reading with "path:line: line longer than N bytes", so no input makes the
// reader hold more than about the limit in memory.
class DataLoader {
 public:
  // Lines up to maxLineBytes.
  explicit DataLoader(const std::string& path, std::size_t maxLineBytes = kDefaultMaxLineBytes);
  // Lines up to limit.bytes; with limit.error, every read fails with it.
  DataLoader(const std::string& path, const LineLimit& limit);
  ~DataLoader();
  DataLoader(const DataLoader&) = delete;
  DataLoader& operator=(const DataLoader&) = delete;

  // Starts reading at position instead of the first line, before any read: line numbers in
  // messages and identifiers continue from there. Only for a plain regular file (not compressed,
  // not standard input); an error naming the file when it cannot seek.
  Status startAt(const DataPosition& position);

  // Whether the file could be opened. A loader on a file that cannot be opened reads as empty.
  bool isOpen() const;
  const std::string& path() const { return path_; }

  // Reads up to n instances from where the last call stopped and appends them at the back of out;
  // the caller takes them over. A malformed line stops reading with the error "path:line: reason",
  // a failed read with "cannot read path: reason" (the instances appended before either stay in
  // out). n <= 0 reads nothing.
  Status readData(int n, std::deque<Instance*>* out);
  Status readData(int n, std::vector<Instance*>* out);
  // The same into one contiguous array, whose positions are the identifiers when reading starts
  // at the first line. The spare features setting does not apply.
  Status readData(int n, InstanceArray* out);
  // Reads the next whole lines, about bytes of them (at least one line), into *out, unparsed, so
  // that they can be parsed on another thread; see UnparsedLines for how the errors come out.
  // Identifiers, the instance count and the dimension are not tracked, nor can readData follow.
  void readUnparsed(std::size_t bytes, UnparsedLines* out);
  // The shuffler's reader: instance records, no identifiers and no dimension tracking.
  Status readInstances(int n, std::vector<instance>* out);

  // True once the last line has been read (or the file could not be opened). A file that fails to
  // read (a directory, an I/O error) is not at its end: the next read reports the error.
  bool atEnd() const;
  // Whether the file's last byte is a newline; meaningful once atEnd().
  bool endsWithNewline() const;

  // Instances read from now on get room for count more features, so that appending them (the
  // trainer's bias feature) needs no new allocation.
  void setSpareFeatures(int count) {
    spareFeatures_ = count > 0 ? static_cast<std::size_t>(count) : 0;
  }
  // Lines read from now on may lack their label (see LabelRule): only a scorer of files without
  // labels asks for this.
  void setLabelRule(LabelRule rule) { labelRule_ = rule; }

  // One more than the largest feature index seen so far (at least 1 once an instance was read).
  int dimension() const { return dimension_; }
  int nextInstanceId() const { return nextInstanceId_; }
  int instancesRead() const { return instancesRead_; }

 private:
  class LineReader;
  // Reads up to n instance lines, handing each to emit(begin, end, &reason), which returns false
  // (with the reason) when the line breaks the format.
  template <typename Emit>
  Status readLines(int n, Emit emit);
  // Grows the dimension to cover the indices of features, as parsed.
  void coverIndices(const simple_sparse_vector& features);
  // Appends new Instances with the next identifiers, growing the dimension to cover them.
  template <typename Container>
  Status readInstancesInto(int n, Container* out);

  std::string path_;
  Status setting_ = Status::ok();
  std::unique_ptr<LineReader> lines_;
  int dimension_ = 0;
  int nextInstanceId_ = 0;
  int instancesRead_ = 0;
  std::size_t spareFeatures_ = 0;
  LabelRule labelRule_ = LabelRule::kRequired;
};

}  // namespace forest
