/*
 * Writes and checks the table at the front of a packed tree file, and finds a block's children
 * from it. packedTreeHeader lays the records back to back behind the table and parse accepts just
 * that layout, so the two must change together. tableBytes needs the first 12 bytes alone, so the
 * table's size can be known before the table is read. The lookups index without range checks into
 * arrays that parse fills, so they need a parse that returned ok.
 */
#include "index/packed_tree_file.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace forest {

std::string packedTreeHeader(const std::vector<PackedBlockPlace>& places,
                             const std::vector<uint32_t>& lengths) {
  std::string bytes(kPackedHeaderBytes + kPackedEntryBytes * places.size(), '\0');
  std::memcpy(&bytes[0], kPackedMagic, sizeof kPackedMagic);
  storeInt32(&bytes[8], static_cast<int32_t>(places.size()));
  // The first record starts where the table ends: two blocks of lengths 10 and 7 give a table end
  // of 12 + 40 = 52, records at 52 and 62, and a file of 69 bytes.
  uint64_t offset = bytes.size();
  char* entry = &bytes[kPackedHeaderBytes];
  for (std::size_t b = 0; b < places.size(); ++b, entry += kPackedEntryBytes) {
    std::memcpy(entry, &offset, 8);  // little-endian host (common/byte_order.h)
    storeUint32(entry + 8, lengths[b]);
    storeInt32(entry + 12, places[b].parent);
    storeInt32(entry + 16, places[b].slot);
    offset += lengths[b];
  }
  return bytes;
}

Status PackedTable::tableBytes(const std::string& path, const char* header, uint64_t fileSize,
                               std::size_t* bytes) {
  if (fileSize < kPackedHeaderBytes || std::memcmp(header, kPackedMagic, sizeof kPackedMagic) != 0)
    return Status::error("corrupt packed block file " + path + ": no packed header");
  const int32_t count = loadInt32(header + 8);
  // Each block takes its table entry and a record of at least 4 bytes.
  const uint64_t room = (fileSize - kPackedHeaderBytes) / (kPackedEntryBytes + 4);
  // Dividing the file size keeps an untrusted count out of any multiplication: 60 bytes leave room
  // for (60 - 12) / 24 = 2 blocks. Testing count < 1 first keeps a negative count from reaching
  // the unsigned cast.
  if (count < 1 || static_cast<uint64_t>(count) > room) {
    return Status::error("corrupt packed block file " + path + ": it lists " +
                         std::to_string(count) + " blocks, which its " + std::to_string(fileSize) +
                         " bytes cannot hold");
  }
  *bytes = kPackedHeaderBytes + kPackedEntryBytes * static_cast<std::size_t>(count);
  return Status::ok();
}

Status PackedTable::parse(const std::string& path, const std::string& bytes, uint64_t fileSize,
                          int expectedBlocks) {
  std::size_t tableEnd = 0;
  Status status = tableBytes(path, bytes.data(), fileSize, &tableEnd);
  if (!status.isOk()) return status;
  if (bytes.size() < tableEnd) return Status::error("truncated packed block file " + path);
  const int count = loadInt32(bytes.data() + 8);
  const auto fault = [&](int block, const std::string& what) {
    return Status::error("corrupt packed block file " + path + ": block " + std::to_string(block) +
                         " " + what);
  };
  if (count != expectedBlocks) {
    return Status::error("corrupt packed block file " + path + ": it holds " +
                         std::to_string(count) + " blocks; the tree's metadata says " +
                         std::to_string(expectedBlocks));
  }
  offsets_.assign(count, 0);
  lengths_.assign(count, 0);
  std::vector<int32_t> parents(count, -1);
  std::vector<int32_t> slots(count, 0);
  // Starting at -1 lets a first child take slot 0 and refuses negative slots.
  std::vector<int32_t> lastSlot(count, -1);
  uint64_t expected = tableEnd;
  const char* entry = bytes.data() + kPackedHeaderBytes;
  for (int b = 0; b < count; ++b, entry += kPackedEntryBytes) {
    std::memcpy(&offsets_[b], entry, 8);
    lengths_[b] = loadUint32(entry + 8);
    parents[b] = loadInt32(entry + 12);
    slots[b] = loadInt32(entry + 16);
    if (offsets_[b] != expected)
      return fault(
          b, "starts at " + std::to_string(offsets_[b]) + ", not at " + std::to_string(expected));
    // The subtraction cannot wrap: the offset equals expected, which starts within the file and
    // grows by lengths that passed this same test.
    if (lengths_[b] < 4 || lengths_[b] > fileSize - offsets_[b])
      return fault(b, "has length " + std::to_string(lengths_[b]) + ", beyond the file's " +
                          std::to_string(fileSize) + " bytes or below 4");
    expected += lengths_[b];
    const int32_t parent = parents[b];
    // A parent below b rules out cycles and keeps lastSlot[parent] in range.
    if (b == 0 ? parent != -1 || slots[b] != 0 : parent < 0 || parent >= b)
      return fault(b, "hangs from block " + std::to_string(parent) + ", which does not come first");
    if (b > 0 && slots[b] <= lastSlot[parent])
      return fault(b, "has slot " + std::to_string(slots[b]) + " after slot " +
                          std::to_string(lastSlot[parent]) + " of the same parent");
    if (b > 0) lastSlot[parent] = slots[b];
  }
  if (expected != fileSize)
    return Status::error("corrupt packed block file " + path + ": its records end at byte " +
                         std::to_string(expected) + " of " + std::to_string(fileSize));
  // Children are grouped by a counting sort. Counts go one place up, so the running sum turns them
  // into starts: parents -1, 0, 0, 1 give 0 2 1 0 0, then 0 2 3 3 3.
  childStart_.assign(count + 1, 0);
  for (int b = 1; b < count; ++b) ++childStart_[parents[b] + 1];
  for (int b = 0; b < count; ++b) childStart_[b + 1] += childStart_[b];
  childSlots_.assign(count > 0 ? count - 1 : 0, 0);
  childBlocks_.assign(childSlots_.size(), 0);
  // A copy serves as the write positions, as childStart_ must keep the starts for childOf.
  std::vector<int32_t> filled(childStart_.begin(), childStart_.end() - 1);
  // In block order, so each parent's children land in ascending slots.
  for (int b = 1; b < count; ++b) {
    const int32_t at = filled[parents[b]]++;
    childSlots_[at] = slots[b];
    childBlocks_[at] = b;
  }
  return Status::ok();
}

int PackedTable::childOf(int block, int slot) const {
  const auto first = childSlots_.begin() + childStart_[block];
  const auto last = childSlots_.begin() + childStart_[block + 1];
  const auto found = std::lower_bound(first, last, slot);
  // A block without children has an empty range, so found equals last and is not dereferenced.
  if (found == last || *found != slot) return -1;
  return childBlocks_[found - childSlots_.begin()];
}

}  // namespace forest
