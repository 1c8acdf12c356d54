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

namespace {

// The parts of one block entry: identifier, label and feature count; 12 bytes per feature; subtree
// size and parent.
constexpr std::size_t kEntryHeaderBytes = 12;
constexpr std::size_t kPairBytes = 12;
constexpr std::size_t kEntryTrailerBytes = 8;

}  // namespace

std::size_t blockRecordBytes(const Block& block) {
  std::size_t bytes = 4;
  for (const Instance* x : block.instances)
    bytes += kEntryHeaderBytes + kEntryTrailerBytes + kPairBytes * x->features->size();
  return bytes;
}

void appendBlockRecord(const Block& block, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + blockRecordBytes(block));
  char* p = &(*out)[at];
  storeInt32(p, block.count());
  p += 4;
  for (int i = 0; i < block.count(); ++i) {
    const Instance& x = *block.instances[i];
    storeInt32(p, x.instanceId);
    storeInt32(p + 4, x.label);
    storeInt32(p + 8, static_cast<int32_t>(x.features->size()));
    p += kEntryHeaderBytes;
    for (const IndexValuePair& pair : x.features->pairs()) {
      storeUint32(p, pair.index);
      storeDouble(p + 4, pair.value);
      p += kPairBytes;
    }
    storeInt32(p, block.subtreeSizes[i]);
    storeInt32(p + 4, block.parentId);
    p += kEntryTrailerBytes;
  }
}

std::ostream& operator<<(std::ostream& os, const Block& block) {
  std::string bytes;
  appendBlockRecord(block, &bytes);
  return os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::istream& operator>>(std::istream& is, Block& block) {
  // Unchecked records, as the stream operators of the instance read them.
  block.clear();
  int32_t count = 0;
  bool sound = readInt32(is, &count) && count >= 0;
  for (int32_t i = 0; sound && i < count; ++i) {
    auto x = std::make_unique<Instance>();
    int32_t subtreeSize = 0;
    int32_t parentId = 0;
    sound = is >> *x && readInt32(is, &subtreeSize) && readInt32(is, &parentId) &&
            subtreeSize >= 1 && (i == 0 || parentId == block.parentId);
    if (!sound) break;
    block.ids.push_back(x->instanceId);
    block.instances.push_back(x.release());
    block.subtreeSizes.push_back(subtreeSize);
    block.parentId = parentId;
  }
  if (!sound) {
    block.deleteInstances();
    is.setstate(std::ios::failbit);
  }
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
  // Opened without blocking, so that a FIFO in the file's place cannot hang the reader: only a
  // regular file is read.
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::error("cannot open block file " + path);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Status::error("block file " + path + " is not a regular file");
  }
  // One read where the size is known (the room one byte more, so that the file's end shows as a
  // short read); a file that turns out longer is read on to its end.
  const std::size_t room = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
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

namespace {

// Parses the block record at the front of [data, data + size) into block (cleared first),
// checking every entry against bounds; *used receives the record's length. On failure it deletes
// what was parsed and leaves the block empty: kCorrupt with *fault naming the record when an entry
// breaks a bound or the count exceeds the index's instances, kTruncated when the record is cut
// short or inconsistent (negative count, subtree size below 1, entries that disagree on the
// parent).
RecordRead parseBlockRecord(const char* data, std::size_t size, const RecordBounds& bounds,
                            Block* block, std::size_t* used, std::string* fault) {
  block->clear();
  if (size < 4) return RecordRead::kTruncated;
  const int32_t count = loadInt32(data);
  if (count < 0) return RecordRead::kTruncated;
  if (count > bounds.instanceCount) {
    *fault = "it lists " + std::to_string(count) + " entries, more than the index has instances (" +
             std::to_string(bounds.instanceCount) + ")";
    return RecordRead::kCorrupt;
  }
  std::size_t at = 4;
  RecordRead read = RecordRead::kRecord;
  for (int32_t i = 0; i < count && read == RecordRead::kRecord; ++i) {
    auto x = std::make_unique<Instance>();
    std::size_t recordBytes = 0;
    read = parseCheckedRecord(data + at, size - at, bounds, x.get(), &recordBytes, fault);
    if (read == RecordRead::kEnd) read = RecordRead::kTruncated;
    if (read == RecordRead::kCorrupt) *fault = "record " + std::to_string(i + 1) + " " + *fault;
    if (read != RecordRead::kRecord) break;
    at += recordBytes;
    if (size - at < kEntryTrailerBytes) {
      read = RecordRead::kTruncated;
      break;
    }
    const int32_t subtreeSize = loadInt32(data + at);
    const int32_t parentId = loadInt32(data + at + 4);
    at += kEntryTrailerBytes;
    if (subtreeSize < 1 || (i > 0 && parentId != block->parentId)) {
      read = RecordRead::kTruncated;
      break;
    }
    block->ids.push_back(x->instanceId);
    block->instances.push_back(x.release());
    block->subtreeSizes.push_back(subtreeSize);
    block->parentId = parentId;
  }
  if (read != RecordRead::kRecord) {
    block->deleteInstances();
    return read;
  }
  *used = at;
  return RecordRead::kRecord;
}

}  // namespace

Status parseBlock(const char* data, std::size_t size, const std::string& name,
                  const RecordBounds& bounds, Block* block) {
  std::string fault;
  std::size_t used = 0;
  const RecordRead read = parseBlockRecord(data, size, bounds, block, &used, &fault);
  if (read == RecordRead::kCorrupt)
    return Status::error("corrupt block file " + name + ": " + fault);
  if (read != RecordRead::kRecord) return Status::error("truncated or corrupt block file " + name);
  if (used != size) {
    block->deleteInstances();
    return Status::error("corrupt block file " + name + ": bytes after the block record");
  }
  return Status::ok();
}

RecordRead readBlockEntry(const char* data, std::size_t size, const RecordBounds& bounds,
                          int instanceId, Instance* x, std::string* fault) {
  if (size < 4) return RecordRead::kTruncated;
  const int32_t count = loadInt32(data);
  if (count < 0) return RecordRead::kTruncated;
  std::size_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    if (size - at < kEntryHeaderBytes + kEntryTrailerBytes) return RecordRead::kTruncated;
    if (loadInt32(data + at) == instanceId) {
      std::size_t used = 0;
      const RecordRead read = parseCheckedRecord(data + at, size - at, bounds, x, &used, fault);
      if (read == RecordRead::kCorrupt) *fault = "record " + std::to_string(i + 1) + " " + *fault;
      if (read == RecordRead::kRecord && size - at - used < kEntryTrailerBytes)
        return RecordRead::kTruncated;
      return read == RecordRead::kEnd ? RecordRead::kTruncated : read;
    }
    const int32_t features = loadInt32(data + at + 8);
    if (features < 0 || static_cast<std::size_t>(features) >
                            (size - at - kEntryHeaderBytes - kEntryTrailerBytes) / kPairBytes) {
      return RecordRead::kTruncated;
    }
    at += kEntryHeaderBytes + kPairBytes * static_cast<std::size_t>(features) + kEntryTrailerBytes;
  }
  return RecordRead::kEnd;
}

Status readBlockFile(const std::string& path, const RecordBounds& bounds, Block* block,
                     int directory) {
  block->clear();
  std::string bytes;
  Status status = readBlockFileBytes(path, &bytes, directory);
  if (!status.isOk()) return status;
  return parseBlock(bytes.data(), bytes.size(), path, bounds, block);
}

}  // namespace forest
