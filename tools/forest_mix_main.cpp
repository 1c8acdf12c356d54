// forestMix: writes the instances of a data file in random order to a new data file, in blocks of
// block_size instances so that files larger than memory can be shuffled.
#include <cstdint>
#include <ctime>
#include <iostream>
#include <string>

#include "common/fatal.h"
#include "common/int_argument.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "tools/shuffler.h"

int main(int argc, char** argv) {
  // Too few arguments is a failure like any other: the usage text (on standard output), exit 1.
  if (argc < 4) {
    std::cout << "Usage: ./forestMix [data_file] [output_file] [block_size]" << std::endl;
    return 1;
  }
  int blockSize = 0;
  if (!parseIntArgument(argv[3], &blockSize) || blockSize < 1) {
    fatal(std::string("block_size must be a whole number of at least 1, not \"") + argv[3] + "\"");
  }
  // Seeded with the time in seconds: two runs started in the same second give the same order.
  RandomGenerator random(static_cast<uint32_t>(std::time(nullptr)));
  // FOREST_QUIET=1 leaves only the errors.
  DiscardingStream discard;
  const bool quiet = quietRequested();
  ProgressLog log(quiet ? discard : std::cerr);
  exitOnError(shuffleDataFile(argv[1], argv[2], blockSize, random, quiet ? discard : std::cout, log));
  return 0;
}
