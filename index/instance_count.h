#pragma once

#include <string>
#include <vector>

#include "common/data_loader.h"

namespace forest {

// The number of instances of the data file at path, counted from its raw bytes (every line that
// does not begin with '#' is an instance, a last line without a line end included), so that
// forestGrow can say how many trees it will build. -1 when that cannot be known beforehand: a path
// that is not a regular file (a pipe, standard input) or a compressed file.
long long countInstances(const std::string& path);

// Counts the instances as countInstances does and also puts in *starts where the instances with
// identifiers 0, stretchSize, 2 stretchSize, ... begin, so that each stretch can be read on its
// own (DataLoader::startAt). -1 (starts left empty) when countInstances gives -1.
// REQUIRES stretchSize >= 1.
long long findStretchStarts(const std::string& path, int stretchSize,
                            std::vector<DataPosition>* starts);

}  // namespace forest
