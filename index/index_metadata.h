#pragma once

#include <string>

#include "common/status.h"

// What readers take from an index directory's metadata files (written by forestGrow).
struct IndexMetadata {
  int instanceCount = 0;
  int featureCount = 0;
  int treeCount = 0;
};

// Reads the first three lines of indexDir/metainfo.txt ("Number_of_Instances: ",
// "Number_of_features: ", "Number_of_trees: ", each with a non-negative count). A missing or
// malformed file is an error naming it and the line.
Status readIndexMetadata(const std::string& indexDir, IndexMetadata* out);

// The directory of tree k of the index: indexDir/tree<k>.
std::string treeDirectory(const std::string& indexDir, int k);

// Reads the width (children per node) from the first line of treeDir/metainfo.txt
// ("Tree_level_width(instanes_per_block): "). A missing or malformed file is an error naming it.
Status readTreeWidth(const std::string& treeDir, int* width);
