#pragma once

#include <iosfwd>
#include <string>

#include "common/status.h"

namespace forest {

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

// Writes indexDir/metainfo.txt, the last file of a build: instances, features, trees, then
// "Number_of_blocks_total: " and "Duplicate_times: 1" (every instance is in one tree; the last
// line has no line end).
Status writeIndexMetadata(const std::string& indexDir, const IndexMetadata& metadata,
                          int blockTotal);

// How a tree's block records are stored: one file per block (r, r_<j>, ...), or all of them in the
// tree's packed file (see index/packed_tree_file.h).
enum class BlockLayout { kFiles, kPacked };

// What a tree directory's metainfo.txt says.
struct TreeMetadata {
  int width = 0;
  int instanceCount = 0;
  int blockCount = 0;
  BlockLayout layout = BlockLayout::kFiles;
};

// The optional fourth line of a tree's metainfo.txt, followed by "packed" or "files"; a tree
// without it has one file per block.
constexpr const char* kBlockLayoutKey = "Block_layout:";

// Reads the lines of treeDir/metainfo.txt ("Tree_level_width(instanes_per_block): ",
// "Number_of_Instances: ", "Number_of_blocks: ", then optionally "Block_layout: packed" or
// "Block_layout: files"). A missing or malformed file is an error naming it and the line.
Status readTreeMetadata(const std::string& treeDir, TreeMetadata* out);
// Writes treeDir/metainfo.txt: the three counts, and the layout line for a packed tree only, so
// that a tree of one file per block is described as it always was.
Status writeTreeMetadata(const std::string& treeDir, const TreeMetadata& metadata);

// Reads the whole metadata file at path, called what in messages ("index metadata file"), into
// *text. Only a regular file of at most 64 kB is read (opened without blocking, so that a FIFO or
// a device in its place is refused, never waited on or read without end): otherwise an error
// naming it ("cannot open WHAT PATH" when it cannot be opened).
Status readMetadataText(const std::string& path, const std::string& what, std::string* text);

// Reads the next line of the metadata file at path (open as in), which must be `key value` with a
// non-negative int value; otherwise an error naming path and lineNumber.
Status readKeyedCount(std::istream& in, const std::string& path, int lineNumber,
                      const std::string& key, int* value);

}  // namespace forest
