/*
 * Extracts the instances of chosen labels from an index into one file per label under classDir.
 * writeClassFiles reads the index metadata, lets collectTree walk the trees one after another into
 * a shared label map, and then writes the files. All reading precedes all writing, so an
 * unreadable tree leaves the class files untouched. The matching instances of the whole index are
 * held in memory until then.
 */
#include "index/class_file.h"

#include <filesystem>
#include <memory>
#include <ostream>

#include "common/file_util.h"
#include "index/block.h"
#include "index/index_metadata.h"
#include "index/tree_blocks.h"

namespace forest {

std::string classFilePath(const std::string& indexDir, int label) {
  return joinPath(joinPath(indexDir, "classDir"), "class" + std::to_string(label));
}

namespace {

// The instances kept for each chosen label, owned.
using ClassMembers = std::map<int, std::vector<std::unique_ptr<Instance>>>;

// Reads every block of the tree in treeDir (depth first, children in slot order: the order of a
// packed file) and keeps the instances whose label is chosen.
Status collectTree(const std::string& treeDir, const RecordBounds& bounds, ClassMembers* members) {
  TreeMetadata metadata;
  Status status = readTreeMetadata(treeDir, &metadata);
  if (!status.isOk()) return status;
  TreeBlocks blocks(treeDir, metadata);
  std::vector<std::string> paths = {blocks.rootPath()};
  std::string bytes;
  while (!paths.empty()) {
    const std::string path = std::move(paths.back());
    paths.pop_back();
    Block block;
    status = blocks.read(path, &bytes, true);
    if (status.isOk())
      status = parseBlock(bytes.data(), bytes.size(), blocks.nameOf(path), bounds, &block);
    if (!status.isOk()) return status;
    // Pushed from the last slot down because the stack pops the newest path first: with subtree
    // sizes 4, 1, 2, "_2" and then "_0" are pushed, so "_0" and everything below it is read before
    // "_2". A size of 1 is the entry alone, with no block to open.
    for (int i = block.count() - 1; i >= 0; --i) {
      if (block.subtreeSizes[i] > 1) paths.push_back(path + "_" + std::to_string(i));
    }
    // Ownership of every parsed instance is settled here: deleted, or taken over by the map.
    for (Instance* x : block.instances) {
      auto chosen = members->find(x->label);
      if (chosen == members->end())
        delete x;
      else
        chosen->second.emplace_back(x);
    }
  }
  return Status::ok();
}

}  // namespace

Status writeClassFiles(const std::string& indexDir, const std::vector<int>& labels,
                       std::map<int, int>* counts) {
  IndexMetadata metadata;
  Status status = readIndexMetadata(indexDir, &metadata);
  if (!status.isOk()) return status;
  ClassMembers members;
  // Creates an empty entry per label, which is what marks it as chosen. Repeated labels collapse
  // into one, and a label without instances still gets a file and a count of 0.
  for (int label : labels) members[label];
  const RecordBounds bounds = {metadata.instanceCount, metadata.featureCount, std::nullopt};
  for (int k = 0; k < metadata.treeCount && status.isOk(); ++k) {
    status = collectTree(treeDirectory(indexDir, k), bounds, &members);
  }
  if (!status.isOk()) return status;

  const std::string classDir = joinPath(indexDir, "classDir");
  std::error_code error;
  std::filesystem::create_directories(classDir, error);
  if (error) return Status::error("cannot create " + classDir + ": " + error.message());
  for (const auto& member : members) {
    // A lambda may not capture a structured binding before C++20 (clang rejects it).
    const auto& instances = member.second;
    status = writeFileAtomically(classFilePath(indexDir, member.first), [&](std::ostream& out) {
      for (const auto& x : instances) out << *x;
      return out.good();
    });
    if (!status.isOk()) return status;
    // Reached only once the label's file is written, so after a failure counts covers just the
    // labels completed before it.
    if (counts != nullptr) (*counts)[member.first] = static_cast<int>(instances.size());
  }
  return Status::ok();
}

}  // namespace forest
