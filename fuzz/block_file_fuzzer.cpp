// A block file through the Block reader. A file it accepts must be one well-formed block record
// (consistent arrays, subtree sizes of at least 1) whose records lie within the index's bounds
// (identifiers below 1000, features ascending below 20 with finite values and a finite squared
// norm) and that writes back to exactly the same bytes.
//
// The same bytes as a tree's packed file (index/packed_tree_file.h), read through the tree reader
// as searches, scans and read-backs do: whatever the bytes, an error naming the file or instances
// within the bounds, and never a read outside the file or an allocation beyond its size.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/instance_bounds_check.h"
#include "fuzz/record_mutator.h"
#include "fuzz/scratch_file.h"
#include "index/block.h"
#include "index/bsp_tree_reader.h"
#include "index/lru_cache.h"
#include "index/packed_tree_file.h"

using namespace forest;

namespace {

// The bytes as the packed file of a tree whose metadata gives the block count the header gives
// (so that the table's own checks are reached), read by a scan, a search and read-backs.
void readAsPackedTree(const uint8_t* data, std::size_t size) {
  static const bool made = std::filesystem::create_directories(scratch().path() + "/tree");
  (void)made;
  const std::string path = scratch().write("tree/blocks", data, size);
  TreeMetadata metadata;
  metadata.width = 4;
  metadata.layout = BlockLayout::kPacked;
  if (size >= kPackedHeaderBytes) std::memcpy(&metadata.blockCount, data + 8, 4);
  const RecordBounds bounds = {1000, 20, std::nullopt};
  LRUCache<int, Instance*> cache(1000);
  BSPTreeReader reader(scratch().path() + "/tree", bounds, &cache, boundaryDistFunc, metadata);
  std::vector<int> seen;
  const Status scanned = reader.scan([&](Instance* x) {
    checkWithinBounds(*x, 1000, 20);
    seen.push_back(x->instanceId);
  });
  check(reader.fileOpens() == 1);
  if (!scanned.isOk()) {
    check(scanned.message().find(path) != std::string::npos);
    return;
  }
  // Every instance the scan met is read back, each on its own (the cache holds none of them).
  for (int id : seen) {
    Instance* x = nullptr;
    const Status read = reader.fetch(id, &x);
    check(read.isOk() && x != nullptr);
    checkWithinBounds(*x, 1000, 20);
  }
  check(reader.fileOpens() == 1);
}

}  // namespace

// One input in four gets a record fault planted by hand (the entries start after the count and
// carry subtree size and parent).
extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
  if (seed % 4 == 0 && patchRecordPair(data, size, 4, 8, 20, seed / 4)) return size;
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The stream operator alone: a prefix of the bytes may be a block.
  {
    std::istringstream in(bytes);
    Block block;
    if (!(in >> block)) check(block.count() == 0);
    block.deleteInstances();
  }

  const RecordBounds bounds = {1000, 20, std::nullopt};
  // One entry read alone out of the bytes, as a read-back does: whatever the bytes, an outcome and
  // no crash.
  Instance alone;
  std::string fault;
  for (int id : {0, 1, 7}) readBlockEntry(bytes, bounds, id, &alone, &fault);

  readAsPackedTree(data, size);

  const std::string path = scratch().write("r", data, size);
  Block block;
  const Status status = readBlockFile(path, bounds, &block);
  if (!status.isOk()) {
    check(block.count() == 0);
    check(status.message().find(path) != std::string::npos);
    return 0;
  }
  check(block.ids.size() == block.instances.size() &&
        block.subtreeSizes.size() == block.instances.size());
  for (int i = 0; i < block.count(); ++i) {
    check(block.ids[i] == block.instances[i]->instanceId);
    check(block.subtreeSizes[i] >= 1);
    checkWithinBounds(*block.instances[i], 1000, 20);
  }
  std::ostringstream out;
  out << block;
  check(out.str() == bytes);
  // In a block the whole read accepts, every entry read alone is the instance read with it (the
  // first of its identifier).
  for (int i = 0; i < block.count(); ++i) {
    check(readBlockEntry(bytes, bounds, block.ids[i], &alone, &fault) == RecordRead::kRecord);
    int first = 0;
    while (block.ids[first] != block.ids[i]) ++first;
    check(alone.label == block.instances[first]->label &&
          alone.features->pairs().size() == block.instances[first]->features->pairs().size());
  }
  block.deleteInstances();
  return 0;
}
