#pragma once

#include <string>

#include "common/status.h"
#include "index/bsp_forest_builder.h"

namespace forest {

// A build of a range of trees (FOREST_TREES=first:last) leaves a directory like an index, with
// the range's tree<k> directories, its random records and the feature map of its trees (see
// index/feature_map_file.h), and in place of metainfo.txt the file
// trees.txt, which says what was built so that the ranges of one index can be checked and
// assembled (index/forest_assembly.h). Its lines, in this order, each ending with a newline:
//   First_tree: <first>
//   Last_tree: <last>
//   Number_of_Instances: <instances in these trees>
//   Number_of_features: <largest feature index in these trees + 1>
//   Number_of_blocks_total: <block files of these trees>
//   Tree_size: <tree_size of the build>
//   Tree_level_width(instanes_per_block): <tree_width of the build>
//   Data_file_instances: <instances of the whole data file>
struct TreeRangeDescription {
  int firstTree = 0;
  int lastTree = 0;
  int instances = 0;
  int features = 0;
  int blocks = 0;
  int treeSize = 0;
  int treeWidth = 0;
  int dataInstances = 0;
};

// The file name of the description, in the range's directory.
constexpr const char* kTreeRangeFile = "trees.txt";

Status writeTreeRangeDescription(const std::string& dir, const TreeRangeDescription& description);
// A missing or malformed file, or one whose last tree comes before its first, is an error naming
// it.
Status readTreeRangeDescription(const std::string& dir, TreeRangeDescription* out);

// Reads "first:last" (whole numbers, first <= last) as given in the environment variable named
// variable; otherwise an error naming the variable and the value.
Status parseTreeRange(const std::string& variable, const std::string& text, TreeRange* out);

}  // namespace forest
