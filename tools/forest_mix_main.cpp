// forestMix: writes the instances of a data file in random order to a new data file, in blocks of
// block_size instances so that files larger than memory can be shuffled.
#include <ctime>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/fatal.h"
#include "common/file_util.h"
#include "common/int_argument.h"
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
  std::srand(static_cast<unsigned int>(std::time(nullptr)));
  // With the shuffled data on standard output, the progress lines keep out of it.
  std::ostream& progress = writesToStandardOutput(argv[2]) ? std::cerr : std::cout;
  exitOnError(shuffleDataFile(argv[1], argv[2], blockSize, progress));
  return 0;
}
