#pragma once

#include <string>

#include "common/staging.h"
#include "common/status.h"

namespace forest {

// A new index is built in a staging directory beside the index directory and installed in one
// step once it is complete, so a build that fails or is killed leaves an earlier index as it was.

// Checks that path may take a new index: it does not exist, or it is an index directory that does
// not hold dataFile. A directory is an index when everything in it is what an index holds (an
// empty one is): metainfo.txt, random, trees.txt (of a range of trees), tree<k> directories of
// metainfo.txt and a packed block file (blocks) or block files (r, r_<j>, r_<j>_<i>, ...), a
// classDir of class<label> files, and the temporary files of interrupted writes of these
// (<name>.tmp.<...>); links count as foreign. Anything else (a regular file, a directory with a
// foreign entry) is left untouched and reported as an error naming the path and the first foreign
// entry. Then sweeps the directory that holds path (links resolved) of the staging that dead builds
// left there and creates an empty staging directory in it, held by *staging (removed when it goes
// away, and when a termination signal ends the program). REQUIRES *staging holds nothing.
Status stageIndexDirectory(const std::string& path, const std::string& dataFile,
                           StagingPath* staging);

// Checks that the index built in staging still holds what every build writes: its metadata
// (metainfo.txt, or trees.txt for a range of trees), the random file, and the metainfo.txt of each
// of its trees. Otherwise an error naming the first file missing: a build whose staging another
// process removed under it must fail, not install what is left.
Status checkStagedIndex(const std::string& staging);

// Puts the complete index in staging at path, after checkStagedIndex, replacing an earlier index
// there in one atomic exchange, then removes the earlier index (which the exchange has put at
// staging, so that the holder of staging removes it too when a signal comes first). Staging is
// private (0700) while it is built; just before the exchange it gets the mode of the index it
// replaces (and, where the process may, its owner and group), or 0777 & ~umask for a new index. On
// failure path is left as it was and staging removed.
Status installIndexDirectory(const std::string& staging, const std::string& path);

// The index directory used when none is given: the last path component of dataFile (everything
// after its last "/") followed by ".index", relative to the working directory.
std::string defaultIndexDirectory(const std::string& dataFile);

}  // namespace forest
