#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/feature_map.h"
#include "common/status.h"

namespace forest {

// The feature map of an index (see common/feature_map.h), written by forestGrow beside metainfo.txt
// when renumbering the data's features pays. Layout (little-endian, no padding): int32 count K,
// then K uint32 feature indices, strictly ascending: the distinct indices of the data file, dense
// index i standing for the i-th. The largest is the index's feature count (Number_of_features)
// minus 1. The block, random and class files keep the original indices; readers renumber them.
// A build of a range of trees (FOREST_TREES) always writes the file, with the distinct indices of
// its trees, so that the assembly can join them and decide.
constexpr const char* kFeatureMapFile = "feature_map";

// Writes indices as dir's feature map file, atomically. REQUIRES indices strictly ascending.
Status writeFeatureMapFile(const std::string& dir, const std::vector<uint32_t>& indices);

// Whether dir holds a feature map file (a missing one is no error: the index is not renumbered).
bool hasFeatureMapFile(const std::string& dir);

// Reads dir's feature map file into *indices. A file that cannot be read, whose size is not that of
// its count, or whose indices do not ascend strictly below featureCount is an error naming it; so
// is a map whose largest index is not featureCount - 1, when lastIsFeatureCount (an index's map:
// its metadata says the same).
Status readFeatureMapFile(const std::string& dir, int featureCount, bool lastIsFeatureCount,
                          std::vector<uint32_t>* indices);

}  // namespace forest
