#pragma once

#include <string>

#include "common/status.h"

namespace forest {

// Makes one index of dataFile, in indexDir (which must exist and be empty), from the tree ranges
// built apart (FOREST_TREES, see index/tree_range.h): every entry of partsDir must be the
// directory of one range, but for hidden entries (names beginning with "."), which are skipped:
// the staging of a range build that has not finished is one. Their trees are copied into indexDir,
// their random files joined in tree order, and metainfo.txt is written last, so that the index
// equals, byte for byte, the one a single build with treeSize and treeWidth writes.
//
// Refused, with a message naming the range's directory: an entry that is not a range, a range built
// with another tree size or width or from a data file of another size, ranges that overlap or leave
// a tree out, and a tree whose metadata does not give the instances and block files expected.
Status assembleIndex(const std::string& dataFile, int treeSize, int treeWidth,
                     const std::string& partsDir, const std::string& indexDir);

}  // namespace forest
