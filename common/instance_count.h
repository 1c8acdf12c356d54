#pragma once

#include <string>
#include <vector>

#include "common/data_loader.h"

namespace forest {

// The number of instances of the data file at path, counted from its raw bytes (every line that
// does not begin with '#' is an instance, a last line without a line end included), so that
// forestGrow can say how many trees it will build. -1 when that cannot be known beforehand: a path
// that is not a regular file (a pipe, standard input) or a compressed file, or a read error. The
// file is scanned in chunks of some megabytes, each as a task of the enclosing parallel region
// (outside one, one after another), so called inside a parallel region the scan runs on its
// threads. What a task throws (out of memory) is thrown here once every task has ended.
long long countInstances(const std::string& path);

// Counts the instances as countInstances does and also puts in *starts where every piece of every
// stretch begins, so that each piece can be read on its own (DataLoader::startAt): the data is cut
// into stretches of stretchSize instances and each stretch into pieces of pieceSize (the last of a
// stretch may be shorter), so piece j of stretch k begins at starts[k * piecesPerStretch + j] with
// piecesPerStretch = ceil(stretchSize / pieceSize). -1 (starts left empty) when countInstances
// gives -1. Scans in tasks as countInstances does. REQUIRES 1 <= pieceSize <= stretchSize.
long long findStretchStarts(const std::string& path, int stretchSize, int pieceSize,
                            std::vector<DataPosition>* starts);

}  // namespace forest
