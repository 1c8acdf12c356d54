// forestMix: writes the instances of a data file in random order to a new data file, in blocks of
// block_size instances so that files larger than memory can be shuffled.
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "common/program_entry.h"
#include "tools/shuffler.h"

int main(int argc, char** argv) {
  const ProgramInterface program{"forestMix",
                                 "Usage: ./forestMix [data_file] [output_file] [block_size]\n",
                                 UsageStream::kStandardOutput,
                                 "",
                                 3,
                                 "shuffling"};
  std::string dataFile, outputFile;
  int blockSize = 0;
  return runProgram(argc, argv, program,
                    {[&](const CommandLine& line) {
                       dataFile = line.arguments[0];
                       outputFile = line.arguments[1];
                       return readArgument("block_size", line.arguments[2], kPositiveWholeNumber,
                                           &blockSize);
                     },
                     [&] {
                       std::srand(static_cast<unsigned int>(std::time(nullptr)));
                       // Progress keeps out of shuffled data sent to standard output.
                       std::ostream& progress =
                           writesToStandardOutput(outputFile) ? std::cerr : std::cout;
                       return shuffleDataFile(dataFile, outputFile, blockSize, progress);
                     }});
}
