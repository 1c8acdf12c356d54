// A block file through the Block reader. A file it accepts must be one well-formed block record
// (consistent arrays, subtree sizes of at least 1) that writes back to exactly the same bytes.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_file.h"
#include "index/block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The stream operator alone: a prefix of the bytes may be a block.
  {
    std::istringstream in(bytes);
    Block block;
    if (!(in >> block)) check(block.count() == 0);
    block.deleteInstances();
  }

  const std::string path = scratch().write("r", data, size);
  Block block;
  const Status status = readBlockFile(path, &block);
  if (!status.isOk()) {
    check(block.count() == 0);
    check(status.message().find(path) != std::string::npos);
    return 0;
  }
  check(block.ids.size() == block.instances.size() && block.subtreeSizes.size() == block.instances.size());
  for (int i = 0; i < block.count(); ++i) {
    check(block.ids[i] == block.instances[i]->instanceId);
    check(block.subtreeSizes[i] >= 1);
  }
  std::ostringstream out;
  out << block;
  check(out.str() == bytes);
  block.deleteInstances();
  return 0;
}
