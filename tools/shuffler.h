#pragma once

#include <iosfwd>
#include <string>

#include "common/data_loader.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/status.h"

namespace forest {

// External shuffle of a data file that may be larger than memory. The file is read in blocks of
// blockSize instances; every instance gets a random key (drawn from random), each block is sorted
// by key and written to a temporary file, and the temporary files are merged by key into the
// output, so the output is a random permutation of the instances. An input that fits into one block
// is shuffled in memory. Temporary files, the output's own included, live in a private directory
// next to the output (beside the file its links lead to; in the working directory for an output
// written in place, such as "-"), removed at the end whether the run succeeds or fails; the output
// is written whole or not at all (it may be the input file itself). dataFile may be "-" or
// gzip-compressed; its lines are read up to lineLimit. Output lines are "label index:value ... "
// with values that read back exactly; comments of the input are dropped.
//
// Prints on progress the number of instances of each temporary file, then "Merge" before merging;
// nothing when the input fits into one block. When log says a line is due, writes "N rows read" on
// it after a block, and "N of M rows merged" while merging. REQUIRES blockSize >= 1.
Status shuffleDataFile(const std::string& dataFile, const LineLimit& lineLimit,
                       const std::string& outputFile, int blockSize, RandomGenerator& random,
                       std::ostream& progress, ProgressLog& log);

}  // namespace forest
