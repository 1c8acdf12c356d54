#pragma once

#include <string>

#include "common/status.h"

// Readies path for a new index: removes what is there only when it is an index directory (an empty
// directory, one holding metainfo.txt or tree0, or one whose only entry is a random file, as a
// failed first chunk leaves it) and creates an empty directory. Anything else (a regular file, a
// directory of other content, a directory that holds dataFile) is left untouched and reported as
// an error naming the path.
Status prepareIndexDirectory(const std::string& path, const std::string& dataFile);

// The index directory used when none is given: the last path component of dataFile (everything
// after its last "/") followed by ".index", relative to the working directory.
std::string defaultIndexDirectory(const std::string& dataFile);
