// forestMix: writes the instances of a data file in random order to a new data file, in blocks of
// block_size instances so that files larger than memory can be shuffled.
#include <cstdint>
#include <iostream>
#include <string>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "common/program_entry.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/random_seed.h"
#include "common/settings.h"
#include "tools/shuffler.h"
#include "tools/tool_command_lines.h"

using namespace forest;

int main(int argc, char** argv) {
  const ProgramInterface program =
      programInterface(forestMixCommandLine(), UsageStream::kStandardOutput, "shuffling");
  std::string dataFile, outputFile;
  int blockSize = 0;
  Settings settings;
  return runProgram(
      argc, argv, program,
      {[&](const CommandLine& line) {
         settings = line.settings;
         dataFile = line.arguments[0];
         outputFile = line.arguments[1];
         return readArgument("block_size", line.arguments[2], kPositiveWholeNumber, &blockSize);
       },
       [&] {
         // The output is checked by the shuffle itself, whose first step makes its private
         // directory beside it: a probe file there would be one more name a killed run leaves.
         // FOREST_SEED, or the time in seconds: two runs started in the same second
         // give the same order.
         uint32_t seed = 0;
         Status seeded = seedFromEnvironment(&seed);
         if (!seeded.isOk()) return seeded;
         RandomGenerator random(seed);
         // FOREST_QUIET=1 leaves only the errors; progress keeps out of shuffled data
         // sent to standard output.
         DiscardingStream discard;
         const bool quiet = settings.quiet;
         std::ostream& progress = quiet                                ? discard
                                  : writesToStandardOutput(outputFile) ? std::cerr
                                                                       : std::cout;
         ProgressLog log(quiet ? discard : std::cerr);
         const LineLimit& limit = settings.lineLimit;
         Status shuffled =
             shuffleDataFile(dataFile, limit, outputFile, blockSize, random, progress, log);
         // The seed closes the run: FOREST_SEED=N repeats it.
         if (shuffled.isOk()) std::cerr << "seed= " << seed << "\n";
         return shuffled;
       }});
}
