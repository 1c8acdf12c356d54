/*
 * Joins tree ranges that were built apart into one index, in two phases. The first only reads: the
 * data file's instance count fixes how many trees there must be, the ranges are loaded and sorted
 * by first tree, and each is compared with the requested build, with its neighbours and with the
 * metadata of its own trees. The second writes, walking the sorted ranges once to copy trees,
 * append random samples and gather features and totals. The first error ends the work, so ranges
 * refused by the first phase leave the index directory untouched.
 */
#include "index/forest_assembly.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/feature_map.h"
#include "common/file_util.h"
#include "common/instance_count.h"
#include "index/feature_map_file.h"
#include "index/index_metadata.h"
#include "index/tree_range.h"

namespace forest {

namespace {

struct Range {
  std::string dir;
  TreeRangeDescription description;
};

std::string treeSpan(int first, int last) {
  return first == last ? "tree " + std::to_string(first)
                       : "trees " + std::to_string(first) + " to " + std::to_string(last);
}

// Fills ranges sorted by first tree, the order that checkCoverage and the copying loop of
// assembleIndex rely on; a directory is listed in no particular order. One visible entry that is
// no range fails the whole call, and an empty directory gives an empty list.
Status readRanges(const std::string& partsDir, std::vector<Range>* ranges) {
  std::error_code error;
  std::filesystem::directory_iterator entries(partsDir, error);
  if (error)
    return Status::error("cannot read tree range directory " + partsDir + ": " + error.message());
  for (const auto& entry : entries) {
    // Hidden entries are no ranges: among them the staging of range builds still running, or
    // killed, which is not yet a range.
    if (entry.path().filename().string()[0] == '.') continue;
    Range range{entry.path().string(), {}};
    if (!entry.is_directory(error) || entry.is_symlink(error)) {
      return Status::error(range.dir + " is not the directory of a tree range built by forestGrow");
    }
    Status status = readTreeRangeDescription(range.dir, &range.description);
    if (!status.isOk()) return status;
    ranges->push_back(std::move(range));
  }
  std::sort(ranges->begin(), ranges->end(), [](const Range& a, const Range& b) {
    return a.description.firstTree < b.description.firstTree;
  });
  return Status::ok();
}

// The range was built from this data file with these arguments.
Status checkBuild(const Range& range, const std::string& dataFile, long long instances,
                  int treeSize, int treeWidth) {
  const TreeRangeDescription& d = range.description;
  if (d.treeSize != treeSize) {
    return Status::error("tree range " + range.dir + " was built with tree_size " +
                         std::to_string(d.treeSize) + ", not " + std::to_string(treeSize));
  }
  if (d.treeWidth != treeWidth) {
    return Status::error("tree range " + range.dir + " was built with tree_width " +
                         std::to_string(d.treeWidth) + ", not " + std::to_string(treeWidth));
  }
  if (d.dataInstances != instances) {
    return Status::error("tree range " + range.dir + " was built from a data file of " +
                         std::to_string(d.dataInstances) + " instances; " + dataFile + " has " +
                         std::to_string(instances));
  }
  return Status::ok();
}

// The ranges, in order, hold every tree of the data file once.
Status checkCoverage(const std::vector<Range>& ranges, int trees) {
  // next is the lowest tree not yet covered. With 6 trees, ranges 0 to 2 and 3 to 5 move it from 0
  // to 3 to 6 and pass; if the second range began at 4, tree 3 would be missing, and if it began
  // at 2, tree 2 would be held twice.
  int next = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const TreeRangeDescription& d = ranges[i].description;
    if (d.firstTree > next)
      return Status::error(treeSpan(next, d.firstTree - 1) + " of the index are missing");
    // The previous range ends at next - 1 and, by the sort, begins no later than this one, so it
    // holds firstTree too and can be named in the message.
    if (d.firstTree < next) {
      return Status::error("tree " + std::to_string(d.firstTree) + " is in both " +
                           ranges[i - 1].dir + " and " + ranges[i].dir);
    }
    if (d.lastTree >= trees) {
      return Status::error("tree range " + ranges[i].dir + " holds " +
                           treeSpan(d.firstTree, d.lastTree) + "; the data file has " +
                           std::to_string(trees) + " trees");
    }
    next = d.lastTree + 1;
  }
  if (next < trees) return Status::error(treeSpan(next, trees - 1) + " of the index are missing");
  return Status::ok();
}

// Every tree of the range holds the instances of its stretch, and the blocks add up.
Status checkTrees(const Range& range, long long instances, int treeSize, int treeWidth) {
  const TreeRangeDescription& d = range.description;
  long long instanceSum = 0;
  long long blockSum = 0;
  for (int k = d.firstTree; k <= d.lastTree; ++k) {
    const std::string treeDir = treeDirectory(range.dir, k);
    TreeMetadata tree;
    Status status = readTreeMetadata(treeDir, &tree);
    if (!status.isOk()) return status;
    // Each tree is full except perhaps the last: 10 instances at tree size 4 give trees of 4, 4
    // and 10 - 2 * 4 = 2. checkCoverage has already kept k below the number of trees, so the
    // result is at least 1. 1LL makes the product 64-bit, as k * treeSize may exceed an int.
    const long long expected = std::min<long long>(treeSize, instances - 1LL * k * treeSize);
    if (tree.width != treeWidth || tree.instanceCount != expected) {
      return Status::error("tree " + std::to_string(k) + " in " + treeDir + " has width " +
                           std::to_string(tree.width) + " and " +
                           std::to_string(tree.instanceCount) + " instances; expected " +
                           std::to_string(treeWidth) + " and " + std::to_string(expected));
    }
    instanceSum += tree.instanceCount;
    blockSum += tree.blockCount;
  }
  // The description's block total matters beyond this check: assembleIndex adds it to the index's
  // total without opening the trees again.
  if (instanceSum != d.instances || blockSum != d.blocks) {
    return Status::error("tree range " + range.dir + " says " + std::to_string(d.instances) +
                         " instances and " + std::to_string(d.blocks) +
                         " block files; its trees hold " + std::to_string(instanceSum) + " and " +
                         std::to_string(blockSum));
  }
  return Status::ok();
}

// Tree numbers are those of the whole index, so a tree keeps its number when copied. No overwrite
// option is given: a file already at the target is an error and is not replaced.
Status copyTrees(const Range& range, const std::string& indexDir) {
  for (int k = range.description.firstTree; k <= range.description.lastTree; ++k) {
    const std::string from = treeDirectory(range.dir, k);
    const std::string to = treeDirectory(indexDir, k);
    std::error_code error;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    if (error)
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): built once, leaving the loop
      return Status::error("cannot copy tree directory " + from + " to " + to + ": " +
                           error.message());
  }
  return Status::ok();
}

Status appendRandomFile(const Range& range, std::ofstream& random, const std::string& randomPath) {
  const std::string path = joinPath(range.dir, "random");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error("cannot open random file " + path);
  // Inserting an empty buffer sets failbit on the output stream, so a range with an empty random
  // file would be reported below as a failed write; the peek skips the insertion.
  if (in.peek() != std::ifstream::traits_type::eof()) random << in.rdbuf();
  if (in.bad())
    return Status::error("cannot read random file " + path + ": " + systemErrorText(errno));
  if (!random)
    return Status::error("cannot write random file " + randomPath + ": " + systemErrorText(errno));
  return Status::ok();
}

}  // namespace

Status assembleIndex(const std::string& dataFile, int treeSize, int treeWidth,
                     const std::string& partsDir, const std::string& indexDir) {
  const long long instances = countInstances(dataFile);
  if (instances < 0) {
    return Status::error("assembling an index needs a data file whose instances can be counted; " +
                         dataFile + " is compressed or not a regular file");
  }
  // Rounds up, so that a short last stretch gets its own tree: 10 instances at tree size 4 give 13
  // / 4 = 3. An empty data file gives 0 trees, and then only an empty set of ranges passes.
  const int trees = static_cast<int>((instances + treeSize - 1) / treeSize);
  std::vector<Range> ranges;
  Status status = readRanges(partsDir, &ranges);
  for (std::size_t i = 0; status.isOk() && i < ranges.size(); ++i) {
    status = checkBuild(ranges[i], dataFile, instances, treeSize, treeWidth);
  }
  if (status.isOk()) status = checkCoverage(ranges, trees);
  for (std::size_t i = 0; status.isOk() && i < ranges.size(); ++i) {
    status = checkTrees(ranges[i], instances, treeSize, treeWidth);
  }
  if (!status.isOk()) return status;

  const std::string randomPath = joinPath(indexDir, "random");
  std::ofstream random(randomPath, std::ios::binary | std::ios::trunc);
  if (!random)
    return Status::error("cannot create random file " + randomPath + ": " + systemErrorText(errno));
  IndexMetadata metadata;
  metadata.instanceCount = static_cast<int>(instances);
  metadata.treeCount = trees;
  int blockTotal = 0;
  FeatureIndexUnion features;
  for (const Range& range : ranges) {
    status = copyTrees(range, indexDir);
    if (status.isOk()) status = appendRandomFile(range, random, randomPath);
    std::vector<uint32_t> rangeFeatures;
    if (status.isOk()) {
      // The map of a range need not end at its feature count - 1, so false turns that test off;
      // the indices must still lie below the count.
      status = readFeatureMapFile(range.dir, range.description.features, false, &rangeFeatures);
    }
    if (!status.isOk()) return status;
    features.add(rangeFeatures);
    // Ranges can share features, so the largest count is taken, whereas their blocks are distinct
    // and are added up.
    metadata.featureCount = std::max(metadata.featureCount, range.description.features);
    blockTotal += range.description.blocks;
  }
  // Closing flushes what is still buffered, so a disk that fills up at the very end is noticed
  // here.
  random.close();
  if (!random)
    return Status::error("cannot write random file " + randomPath + ": " + systemErrorText(errno));
  // The single build decides the same way on the same union.
  if (featureMapPays(features.indices().size(), static_cast<uint64_t>(metadata.featureCount))) {
    status = writeFeatureMapFile(indexDir, features.indices());
    if (!status.isOk()) return status;
  }
  return writeIndexMetadata(indexDir, metadata, blockTotal);
}

}  // namespace forest
