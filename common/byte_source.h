#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace forest {

// The bytes of an input file, read in large blocks, for the data-file reader:
// - "-" is standard input;
// - a file whose first bytes are the gzip magic (1f 8b), whatever its name, is decompressed while
//   it is read, so it never needs room on disk or in memory beyond a buffer; members written one
//   after the other (cat a.gz b.gz) read as one stream;
// - any other file (a plain one named *.gz too) is read as it is, straight into the caller's
//   buffer.
// Whether data, the first n bytes of a file, begin with the gzip magic (1f 8b): what decides, for
// every reader of data files, that a file is compressed.
bool startsWithGzipMagic(const char* data, std::size_t n);

class ByteSource {
 public:
  explicit ByteSource(const std::string& path);
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Whether the file could be opened.
  bool isOpen() const { return fd_ >= 0; }

  // Reads up to n bytes (n >= 2) into data and returns how many; 0 at the end of the data, and
  // after a failure, whose reason error() then gives.
  std::size_t read(char* data, std::size_t n);

  // Goes to byte offset of a plain (uncompressed) regular file before the first read, which then
  // starts there; false (with error() set) when the file cannot seek.
  bool seekPlain(long long offset);

  // Why reading failed ("Is a directory", "corrupt gzip data: ..."); empty while it has not.
  const std::string& error() const { return error_; }

 private:
  class Inflater;
  enum class Format { kUnknown, kPlain, kGzip };

  // Reads up to n bytes of the file as stored; -1 on a failure (error_ set).
  long readStored(char* data, std::size_t n);

  int fd_ = -1;
  bool ownsDescriptor_ = false;
  Format format_ = Format::kUnknown;
  std::unique_ptr<Inflater> inflater_;
  std::string error_;
};

}  // namespace forest
