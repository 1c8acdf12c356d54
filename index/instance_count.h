#pragma once

#include <string>

// The number of instances of the data file at path, counted from its raw bytes (every line that
// does not begin with '#' is an instance, a last line without a line end included), so that
// forestGrow can say how many trees it will build. -1 when that cannot be known beforehand: a path
// that is not a regular file (a pipe, standard input) or a compressed file.
long long countInstances(const std::string& path);
