#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"
#include "index/index_metadata.h"
#include "index/packed_tree_file.h"

namespace forest {

// Where the block records of one tree lie, in either layout its metadata names: one file per block
// (the node at path P is the file P), or the tree's packed file (index/packed_tree_file.h), opened
// at the first read and kept open, so that a read is one pread. Nodes are named by their paths in
// both layouts: treeDir + "/r" for the root, and P + "_" + j for the child in slot j of node P.
class TreeBlocks {
 public:
  // The blocks of the tree in treeDir as metadata describes it; no file is opened yet.
  TreeBlocks(std::string treeDir, const TreeMetadata& metadata);
  ~TreeBlocks();
  TreeBlocks(const TreeBlocks&) = delete;
  TreeBlocks& operator=(const TreeBlocks&) = delete;

  const std::string& rootPath() const { return rootPath_; }
  BlockLayout layout() const { return layout_; }

  // Reads the record of the node at path into *bytes (their storage reused). In a packed file that
  // is one pread of exactly the record; with sequential (a pass that reads the blocks in pre-order,
  // their order in the file) the file is read ahead in large stretches instead, until endPass. The
  // packed file is refused when it is not a regular file (it is opened without blocking, so a FIFO
  // cannot hang the reader) and checked whole when opened: a failure then is kept and returned by
  // every later read, without opening the file again. Errors name the file, and the node in a
  // packed file.
  Status read(const std::string& path, std::string* bytes, bool sequential = false);
  // Gives back the storage of the read-ahead.
  void endPass();
  // The node at path as messages name it: its block file, or the packed file and the node.
  std::string nameOf(const std::string& path) const;
  // Files opened so far (the packed file once; per block otherwise).
  int64_t opens() const { return opens_; }

 private:
  Status openPacked();
  // The packed block number of the node at path, or -1 when the file holds no such node.
  int blockOf(const std::string& path) const;
  // Reads length bytes at offset of the packed file into out.
  Status readAt(uint64_t offset, std::size_t length, char* out, const std::string& what);
  // A descriptor of the tree directory to open block files relative to (opened at the first
  // read), or AT_FDCWD when it cannot be opened.
  int directory();

  std::string treeDir_;
  std::string rootPath_;
  BlockLayout layout_;
  int expectedBlocks_;
  std::string packedPath_;
  int fd_ = -1;
  bool opened_ = false;
  Status openStatus_ = Status::ok();
  uint64_t fileSize_ = 0;
  PackedTable table_;
  // The read-ahead of a pass: window_ holds the file's bytes from windowOffset_ on.
  std::string window_;
  uint64_t windowOffset_ = 0;
  int directoryFd_ = -1;
  bool directoryOpened_ = false;
  int64_t opens_ = 0;
};

}  // namespace forest
