#include "index/block.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>

#include "common/binary_stream.h"
#include "common/byte_order.h"
#include "common/file_util.h"

namespace forest {

void Block::clear() {
  ids.clear();
  instances.clear();
  subtreeSizes.clear();
  parentId = 0;
}

void Block::deleteInstances() {
  for (Instance* x : instances) delete x;
  clear();
}

std::ostream& operator<<(std::ostream& os, const Block& block) {
  writeInt32(os, block.count());
  for (int i = 0; i < block.count(); ++i) {
    os << *block.instances[i];
    writeInt32(os, block.subtreeSizes[i]);
    writeInt32(os, block.parentId);
  }
  return os;
}

namespace {

// Reads one block record into block (cleared first); on failure it deletes what was read and
// leaves the block empty. With bounds, every entry's instance record is checked as it is read and
// the count may not exceed the index's instances; a record that breaks them is kCorrupt with
// *fault naming it. A record cut short or inconsistent (negative count, subtree size below 1,
// entries that disagree on the parent) is kTruncated.
RecordRead readBlock(std::istream& is, const RecordBounds* bounds, Block* block,
                     std::string* fault) {
  block->clear();
  int32_t count = 0;
  if (!readInt32(is, &count) || count < 0) return RecordRead::kTruncated;
  if (bounds != nullptr && count > bounds->instanceCount) {
    *fault = "it lists " + std::to_string(count) + " entries, more than the index has instances (" +
             std::to_string(bounds->instanceCount) + ")";
    return RecordRead::kCorrupt;
  }
  for (int32_t i = 0; i < count; ++i) {
    auto x = std::make_unique<Instance>();
    RecordRead read = RecordRead::kTruncated;
    if (bounds != nullptr)
      read = readCheckedRecord(is, *bounds, x.get(), fault);
    else if (is >> *x)
      read = RecordRead::kRecord;
    int32_t subtreeSize = 0;
    int32_t parentId = 0;
    if (read == RecordRead::kRecord &&
        (!readInt32(is, &subtreeSize) || !readInt32(is, &parentId) || subtreeSize < 1 ||
         (i > 0 && parentId != block->parentId))) {
      read = RecordRead::kTruncated;
    }
    if (read != RecordRead::kRecord) {
      block->deleteInstances();
      if (read != RecordRead::kCorrupt) return RecordRead::kTruncated;
      *fault = "record " + std::to_string(i + 1) + " " + *fault;
      return read;
    }
    block->ids.push_back(x->instanceId);
    block->instances.push_back(x.release());
    block->subtreeSizes.push_back(subtreeSize);
    block->parentId = parentId;
  }
  return RecordRead::kRecord;
}

// An input stream over bytes held in memory, so that a block file read whole parses with the
// stream readers of the records.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(const char* data, std::size_t size) {
    char* begin = const_cast<char*>(data);  // a get area is only ever read
    setg(begin, begin, begin + size);
  }
};

// The parts of one block entry: identifier, label and feature count; 12 bytes per feature; subtree
// size and parent.
constexpr std::size_t kEntryHeaderBytes = 12;
constexpr std::size_t kPairBytes = 12;
constexpr std::size_t kEntryTrailerBytes = 8;

}  // namespace

std::istream& operator>>(std::istream& is, Block& block) {
  std::string fault;
  if (readBlock(is, nullptr, &block, &fault) != RecordRead::kRecord) is.setstate(std::ios::failbit);
  return is;
}

Status writeBlockFile(const std::string& path, const Block& block) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Status::error("cannot create block file " + path + ": " + std::strerror(errno));
  out << block;
  out.close();
  if (!out) return Status::error("cannot write block file " + path + ": " + systemErrorText(errno));
  return Status::ok();
}

Status readBlockFileBytes(const std::string& path, std::string* bytes, int directory) {
  bytes->clear();
  const char* name = path.c_str();
  if (directory != AT_FDCWD) name += path.rfind('/') + 1;  // the whole path when it has no slash
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::error("cannot open block file " + path);
  // One read where the size is known (the room one byte more, so that the file's end shows as a
  // short read); a file that turns out longer is read on to its end.
  struct stat info {};
  const std::size_t room =
      fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  int error = 0;
  for (;;) {
    const std::size_t held = bytes->size();
    bytes->resize(held + room);
    const ssize_t got = read(fd, &(*bytes)[held], room);
    if (got < 0) {
      bytes->resize(held);
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    bytes->resize(held + static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < room) break;  // a regular file reads short at its end only
  }
  close(fd);
  if (error != 0)
    return Status::error("cannot read block file " + path + ": " + std::strerror(error));
  return Status::ok();
}

RecordRead readBlockEntry(const std::string& bytes, const RecordBounds& bounds, int instanceId,
                          Instance* x, std::string* fault) {
  const std::size_t size = bytes.size();
  if (size < 4) return RecordRead::kTruncated;
  const int32_t count = loadInt32(bytes.data());
  if (count < 0) return RecordRead::kTruncated;
  std::size_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    if (size - at < kEntryHeaderBytes + kEntryTrailerBytes) return RecordRead::kTruncated;
    if (loadInt32(bytes.data() + at) == instanceId) {
      // The record parser checks the entry as far as the block's end, and reports it by number.
      MemoryBuffer buffer(bytes.data() + at, size - at);
      std::istream in(&buffer);
      const RecordRead read = readCheckedRecord(in, bounds, x, fault);
      if (read == RecordRead::kCorrupt) *fault = "record " + std::to_string(i + 1) + " " + *fault;
      return read == RecordRead::kEnd ? RecordRead::kTruncated : read;
    }
    const int32_t features = loadInt32(bytes.data() + at + 8);
    if (features < 0 || static_cast<std::size_t>(features) >
                            (size - at - kEntryHeaderBytes - kEntryTrailerBytes) / kPairBytes) {
      return RecordRead::kTruncated;
    }
    const std::size_t entryBytes =
        kEntryHeaderBytes + kPairBytes * static_cast<std::size_t>(features) + kEntryTrailerBytes;
    at += entryBytes;
  }
  return RecordRead::kEnd;
}

Status readBlockFile(const std::string& path, const RecordBounds& bounds, Block* block,
                     int directory) {
  block->clear();
  std::string bytes;
  Status status = readBlockFileBytes(path, &bytes, directory);
  if (!status.isOk()) return status;
  MemoryBuffer buffer(bytes.data(), bytes.size());
  std::istream in(&buffer);
  std::string fault;
  const RecordRead read = readBlock(in, &bounds, block, &fault);
  if (read == RecordRead::kCorrupt)
    return Status::error("corrupt block file " + path + ": " + fault);
  if (read != RecordRead::kRecord) return Status::error("truncated or corrupt block file " + path);
  if (in.peek() != std::ifstream::traits_type::eof()) {
    block->deleteInstances();
    return Status::error("corrupt block file " + path + ": bytes after the block record");
  }
  return Status::ok();
}

}  // namespace forest
