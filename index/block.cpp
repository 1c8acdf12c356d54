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

std::istream& operator>>(std::istream& is, Block& block) {
  block.clear();
  int32_t count = 0;
  if (!readInt32(is, &count)) return is;
  if (count < 0) {
    is.setstate(std::ios::failbit);
    return is;
  }
  for (int32_t i = 0; i < count; ++i) {
    auto x = std::make_unique<Instance>();
    int32_t subtreeSize = 0;
    int32_t parentId = 0;
    if (!(is >> *x) || !readInt32(is, &subtreeSize) || !readInt32(is, &parentId) || subtreeSize < 1 ||
        (i > 0 && parentId != block.parentId)) {
      is.setstate(std::ios::failbit);
      block.deleteInstances();
      return is;
    }
    block.ids.push_back(x->instanceId);
    block.instances.push_back(x.release());
    block.subtreeSizes.push_back(subtreeSize);
    block.parentId = parentId;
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

Status readBlockFile(const std::string& path, Block* block) {
  block->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error("cannot open block file " + path);
  if (!(in >> *block)) return Status::error("truncated or corrupt block file " + path);
  if (in.peek() != std::ifstream::traits_type::eof()) {
    block->deleteInstances();
    return Status::error("corrupt block file " + path + ": bytes after the block record");
  }
  return Status::ok();
}
