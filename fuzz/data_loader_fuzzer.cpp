// A whole data file (plain or gzip) through DataLoader, read in small chunks as the index builder
// and the scorers read it, and once more through the shuffler's reader. Identifiers must run on
// from 0 across chunks, the dimension must cover every index read, and reading must end.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "common/data_loader.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_file.h"

using namespace forest;

namespace {

// deflate's largest expansion: 258 bytes from a code of 2 bits, about 1032 to 1.
constexpr std::size_t kMaxGzipRatio = 1032;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = scratch().write("data", data, size);

  DataLoader loader(path);
  check(loader.isOpen());
  std::deque<Instance*> chunk;
  int expectedId = 0;
  bool finished = false;
  // Every call reads at least one line or ends the loop, so a file of L lines needs at most L+1;
  // gzip input (which the loader decompresses) holds at most about 1032 bytes per byte read.
  const std::size_t maxCalls = (size + 1) * kMaxGzipRatio + 1;
  for (std::size_t calls = 0; calls <= maxCalls && !finished; ++calls) {
    const Status status = loader.readData(3, &chunk);
    for (Instance* x : chunk) {
      check(x->instanceId == expectedId++);
      check(static_cast<int64_t>(x->features->max_index()) < loader.dimension());
      delete x;
    }
    const bool read = !chunk.empty();
    chunk.clear();
    // A malformed line names the file and line; damaged gzip data names the file.
    if (!status.isOk()) {
      check(status.message().rfind(path + ":", 0) == 0 ||
            status.message().rfind("cannot read " + path + ": ", 0) == 0);
    }
    finished = !status.isOk() || !read;
  }
  check(finished);
  check(loader.instancesRead() == expectedId);
  check(loader.nextInstanceId() == expectedId);

  DataLoader shuffled(path);
  std::vector<instance> records;
  while (shuffled.readInstances(4, &records).isOk() && !shuffled.atEnd()) records.clear();
  return 0;
}
