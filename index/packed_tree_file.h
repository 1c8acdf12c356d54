#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

namespace forest {

// The packed file of a tree, tree<k>/blocks, holds every block record of the tree (the block file
// format of index/block.h), so that a read-back is one pread on a descriptor kept open and a pass
// over the tree one sequential read. Layout (little-endian, no padding):
//   8 bytes   kPackedMagic
//   int32     B, the number of blocks (at least 1: block 0 is the root's)
//   B x 20    the table, one entry per block in the order of the records: uint64 offset of the
//             record from the start of the file, uint32 its length, int32 the number of the block
//             that lists the node whose children it holds (-1 for the root) and int32 that node's
//             slot in it (0 for the root)
//   records   the B records, one after another from 12 + 20 B to the end of the file
// Blocks come in depth-first pre-order with children in slot order, so a block's parent comes
// before it and the children of one block ascend by slot.
constexpr const char* kPackedBlockFile = "blocks";
constexpr char kPackedMagic[8] = {'F', 'B', 'L', 'O', 'C', 'K', 'S', '1'};
constexpr std::size_t kPackedHeaderBytes = 12;
constexpr std::size_t kPackedEntryBytes = 20;

// Where a block hangs in the tree: the number of its parent's block and the slot of the node.
struct PackedBlockPlace {
  int32_t parent = -1;
  int32_t slot = 0;
};

// The header and table of a packed file whose blocks hang at places and whose records have the
// given lengths, in order. REQUIRES places and lengths of equal size.
std::string packedTreeHeader(const std::vector<PackedBlockPlace>& places,
                             const std::vector<uint32_t>& lengths);

// The table of a packed file, checked, with the children of each block at hand.
class PackedTable {
 public:
  // Parses the header and table at the front of bytes (at least kPackedHeaderBytes long, as many
  // as the header says the table takes) of a file of fileSize bytes named path, whose tree
  // metadata says expectedBlocks blocks. Every offset, length and link is checked: records must
  // follow the table one after another to the end of the file, each at least 4 bytes, each parent
  // before its children, children of a block in ascending slots. Otherwise an error naming path.
  Status parse(const std::string& path, const std::string& bytes, uint64_t fileSize,
               int expectedBlocks);
  // The bytes of the header and table a file whose header is the first kPackedHeaderBytes of
  // header takes, or an error naming path when the header is no packed header or its count cannot
  // fit in fileSize bytes (so that a table is never allocated beyond the file).
  static Status tableBytes(const std::string& path, const char* header, uint64_t fileSize,
                           std::size_t* bytes);

  int blockCount() const { return static_cast<int>(lengths_.size()); }
  uint64_t offsetOf(int block) const { return offsets_[block]; }
  uint32_t lengthOf(int block) const { return lengths_[block]; }
  // The block holding the children of the node in slot of block, or -1 when there is none.
  int childOf(int block, int slot) const;

 private:
  std::vector<uint64_t> offsets_;
  std::vector<uint32_t> lengths_;
  // The children of block b are childBlocks_[childStart_[b] .. childStart_[b + 1]), their slots in
  // childSlots_, ascending.
  std::vector<int32_t> childStart_;
  std::vector<int32_t> childSlots_;
  std::vector<int32_t> childBlocks_;
};

}  // namespace forest
