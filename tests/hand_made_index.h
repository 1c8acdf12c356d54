#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/instance.h"
#include "index/block.h"

using namespace forest;

// Small index files written by hand for the reader tests: block files with chosen identifiers,
// features and subtree sizes, metadata files and files of instance records.
namespace hand_made_index {

// Bounds that every record of a well-formed index meets, for tests that read block files of
// indexes whose counts they do not track: only the order and finiteness of features are checked.
inline const RecordBounds kAnyRecord = {std::numeric_limits<int>::max(),
                                        std::numeric_limits<int>::max(), std::nullopt};

// A new instance with the given features (index, value pairs in ascending order).
inline Instance* makeInstance(int id, int label,
                              const std::vector<std::pair<uint32_t, double>>& features) {
  auto x = new Instance();
  x->instanceId = id;
  x->label = label;
  for (const auto& [index, value] : features) x->features->push_back(index, value);
  return x;
}

struct Entry {
  int id;
  int subtreeSize;
  std::vector<std::pair<uint32_t, double>> features = {{1, 1.0}};
  int label = 1;
};

// Writes one block file listing entries as the children of parentId.
inline void writeBlock(const std::string& path, int parentId, const std::vector<Entry>& entries) {
  Block block;
  block.parentId = parentId;
  for (const Entry& entry : entries) {
    block.instances.push_back(makeInstance(entry.id, entry.label, entry.features));
    block.subtreeSizes.push_back(entry.subtreeSize);
  }
  Status status = writeBlockFile(path, block);
  block.deleteInstances();
  ASSERT_TRUE(status.isOk()) << status.message();
}

// Writes the binary records of instances (which stay the caller's) to path.
inline void writeRecords(const std::string& path, const std::vector<Instance*>& instances) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Instance* x : instances) out << *x;
}

// The shape of one tree of a hand-made index.
struct TreeShape {
  int width;
  int instanceCount;
};

// Writes the metadata of an index of instanceCount instances and the given trees, creating the
// tree directories.
inline void writeMetadata(const std::string& indexDir, int instanceCount,
                          const std::vector<TreeShape>& trees) {
  std::filesystem::create_directories(indexDir);
  std::ofstream(indexDir + "/metainfo.txt")
      << "Number_of_Instances: " << instanceCount
      << "\nNumber_of_features: 3\nNumber_of_trees: " << trees.size()
      << "\nNumber_of_blocks_total: 0\nDuplicate_times: 1";
  for (std::size_t k = 0; k < trees.size(); ++k) {
    const std::string treeDir = indexDir + "/tree" + std::to_string(k);
    std::filesystem::create_directories(treeDir);
    std::ofstream(treeDir + "/metainfo.txt")
        << "Tree_level_width(instanes_per_block): " << trees[k].width
        << "\nNumber_of_Instances: " << trees[k].instanceCount << "\nNumber_of_blocks: 0\n";
  }
}

}  // namespace hand_made_index
