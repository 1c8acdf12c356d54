// The global and per-tree metadata files of an index. The input up to its first NUL byte is the
// global metadata file, the rest the metadata file of tree 0; every tree the global file names
// beyond tree 0 is missing. The readers and the index reader must accept only non-negative counts
// and report anything else as an error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_file.h"
#include "index/index_metadata.h"
#include "index/lru_cache.h"
#include "index/metric_forest_index_reader.h"

using namespace forest;

namespace {

const ScratchDirectory& index() {
  static const ScratchDirectory directory;
  static const bool prepared = std::filesystem::create_directories(directory.path() + "/tree0");
  (void)prepared;
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::size_t globalSize = split ? static_cast<std::size_t>(split - data) : size;
  const std::size_t treeStart = split ? globalSize + 1 : size;
  index().write("metainfo.txt", data, globalSize);
  index().write("tree0/metainfo.txt", data + treeStart, size - treeStart);

  IndexMetadata metadata;
  if (readIndexMetadata(index().path(), &metadata).isOk()) {
    check(metadata.instanceCount >= 0 && metadata.featureCount >= 0 && metadata.treeCount >= 0);
  }
  TreeMetadata tree;
  if (readTreeMetadata(index().path() + "/tree0", &tree).isOk())
    check(tree.width >= 0 && tree.instanceCount >= 0 && tree.blockCount >= 0);

  LRUCache<int, Instance*> cache(16);
  RandomGenerator random;
  std::unique_ptr<MetricForestIndexReader> reader;
  if (MetricForestIndexReader::open(index().path(), &cache, &random, &reader).isOk()) {
    check(reader->indexSize() == 1);
    check(reader->instanceSize() >= 0 && reader->featureSize() >= 0);
  }
  return 0;
}
