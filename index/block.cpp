#include "index/block.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>

#include "common/binary_stream.h"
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

Status readBlockFile(const std::string& path, const RecordBounds& bounds, Block* block) {
  block->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error("cannot open block file " + path);
  std::string fault;
  errno = 0;
  const RecordRead read = readBlock(in, &bounds, block, &fault);
  if (in.bad()) {
    block->deleteInstances();
    return Status::error("cannot read block file " + path + ": " +
                         std::strerror(errno != 0 ? errno : EIO));
  }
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
