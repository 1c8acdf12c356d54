#pragma once

#include <fcntl.h>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/instance.h"
#include "common/status.h"

namespace forest {

// The children of one tree node: for each child its instance and the size of its subtree (the
// child included), and the identifier of the node whose children they are (-1 for a tree's root).
// The block owns its arrays, never the instances: whoever reads a block takes its instances over.
//
// Block file layout (little-endian, no padding): int32 count, then per entry the binary instance
// record (int32 instanceId, int32 label, int32 nnz, nnz x (uint32 index, float64 value)), int32
// subtree size and int32 parentId. An empty block is the four bytes of the count alone.
struct Block {
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  int count() const { return static_cast<int>(instances.size()); }
  // Empties the arrays (without deleting instances) and sets parentId to 0.
  void clear();
  // Deletes the instances the block points to, then clears it. For readers that do not keep them.
  void deleteInstances();

  std::vector<int> ids;  // instanceId of each entry; filled by reading, unused by writing
  std::vector<Instance*> instances;  // borrowed
  std::vector<int> subtreeSizes;     // each at least 1
  int parentId = 0;
};

// Writes the block record. REQUIRES instances and subtreeSizes of equal length. The stream's state
// tells whether the write succeeded.
std::ostream& operator<<(std::ostream& os, const Block& block);

// Reads one block record into block (cleared first); the caller takes over the new instances. A
// truncated or corrupt record (negative count, subtree size below 1, entries that disagree on the
// parent) sets failbit, deletes what was read and leaves the block empty. Counts are never trusted
// for allocation: memory grows only with the bytes actually read.
std::istream& operator>>(std::istream& is, Block& block);

// Length in bytes of the record of block: 4, then per entry 20 and 12 per feature.
std::size_t blockRecordBytes(const Block& block);
// Appends the record of block to out, the bytes operator<< writes.
void appendBlockRecord(const Block& block, std::string* out);

// Writes block as the whole file at path; the error names the path.
Status writeBlockFile(const std::string& path, const Block& block);

// Reads the whole block file at path into bytes (their storage reused). With directory an open
// descriptor of the directory that holds the file, the file is opened by its last path component
// relative to it, which spares the kernel a walk of the whole path. A missing or unreadable file,
// or one that is not a regular file (a FIFO, a device: refused without reading), is an error
// naming the path.
Status readBlockFileBytes(const std::string& path, std::string* bytes, int directory = AT_FDCWD);

// Parses [data, data + size), which must be exactly one block record, into block (cleared first);
// the caller takes over the new instances. Every entry's instance record is checked against bounds
// as it is parsed (see parseCheckedRecord), and the count may not exceed the index's instances. A
// short, corrupt or over-long record is an error naming the record as name ("corrupt block file
// NAME: record 2 has label -1") and leaves the block empty.
Status parseBlock(const char* data, std::size_t size, const std::string& name,
                  const RecordBounds& bounds, Block* block);

// Reads the instance instanceId out of [data, data + size), the whole of a block record, into x
// (whose feature storage it reuses), checked against bounds as parseBlock checks every entry; the
// features of the entries before it are stepped over, not parsed. kEnd when no entry has that
// identifier, kTruncated when the record is cut short or malformed before the entry ends, kCorrupt
// with *fault naming the record ("record 2 has label -1") when the entry breaks a bound.
RecordRead readBlockEntry(const char* data, std::size_t size, const RecordBounds& bounds,
                          int instanceId, Instance* x, std::string* fault);
inline RecordRead readBlockEntry(const std::string& bytes, const RecordBounds& bounds,
                                 int instanceId, Instance* x, std::string* fault) {
  return readBlockEntry(bytes.data(), bytes.size(), bounds, instanceId, x, fault);
}

// Reads the block file at path into block, as readBlockFileBytes then parseBlock (named by path).
Status readBlockFile(const std::string& path, const RecordBounds& bounds, Block* block,
                     int directory = AT_FDCWD);

}  // namespace forest
