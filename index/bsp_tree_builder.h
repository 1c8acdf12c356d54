#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/instance.h"
#include "common/random.h"
#include "common/status.h"
#include "index/distance.h"

namespace forest {

struct Block;
class FirstException;

// Builds one tree of the index over a set of instances and writes it as block files. Every node
// but the root is an instance; a node's children are up to `width` pivots drawn at random from its
// members, and every other member joins the subtree of its nearest pivot under distFunc (ties and
// NaN distances broken as documented in partition). The root is not an instance.
//
// Every node draws its pivots and tie-breaks from a stream of its own, seeded from one number of
// the builder's generator and the node's position, so subtrees are independent: called inside an
// OpenMP parallel region, large subtrees are built as tasks on the team's threads and the distances
// of a large node's members are spread over them too. The tree is the same on any number of
// threads.
//
// Tree files: the root's block is written at the root path ("<tree dir>/r"); the block of the child
// in slot j of the node whose file is P is written at P + "_" + j, for every child that has
// children. A build given the root path writes each node's block as soon as the node's members
// are placed under its pivots, so that the files are created all through the build, on every
// thread, rather than in a burst at its end.
//
// Packed, the tree's blocks go to one file instead (index/packed_tree_file.h), written in pre-order
// once the whole tree is built, so that the file is the same on any number of threads.
//
// The build walks the tree with an explicit stack in depth-first pre-order, so a chain of any
// depth (width 1) uses no call stack.
class BSPTreeBuilder {
 public:
  // Takes one number from random (borrowed), the seed of the node streams. REQUIRES width >= 1.
  BSPTreeBuilder(int width, DistFunc distFunc, RandomGenerator& random);
  BSPTreeBuilder(const BSPTreeBuilder&) = delete;
  BSPTreeBuilder& operator=(const BSPTreeBuilder&) = delete;

  // Appends x (borrowed; must outlive the builder) at the next position.
  void addInstance(Instance* x);
  // Builds the tree over all positions, in memory only.
  void build();
  // Builds the tree and writes its block files, the root's at rootPath. Stops at a file that
  // cannot be written (the first one on one thread), with an error naming it.
  Status build(const std::string& rootPath);
  // Builds the tree and writes its blocks as the packed file at path. A file that cannot be
  // written is an error naming it.
  Status buildPacked(const std::string& path);

  int width() const { return width_; }
  int size() const { return static_cast<int>(instances_.size()); }
  // Block files written by the last build.
  int blockCount() const { return blockCount_; }
  // Positions of node's children in slot order (node -1 is the root); empty when it has none.
  std::vector<int> childrenOf(int node) const { return childrenList(node); }
  // Instances in the subtree of position p, p included; -1 before build.
  int subtreeSize(int p) const { return subtreeSize_[p]; }

 private:
  // A subtree with at least this many members, and at most half of its parent's, is built as a
  // task of its own: halving bounds the nesting of tasks by the logarithm of the tree's size.
  // Small enough that the end of a tree is not left to a few long tasks.
  static constexpr std::size_t kSubtreeTaskMembers = 256;
  // Pivot orders held at once while a node is partitioned (slot numbers), and distances evaluated
  // per parallel task.
  static constexpr std::size_t kOrderBudget = std::size_t(1) << 20;
  static constexpr std::size_t kDistancesPerTask = 4096;

  std::vector<int> allPositions() const;
  // Builds the whole tree, writing from rootPath on when writing_, and waits for its tasks; what
  // any of them throws (out of memory) is thrown here once all have ended.
  void buildFromRoot(const std::string& rootPath);
  // Builds the subtree under parent (a position, or -1 for the root) from members, which it
  // consumes, writing the blocks of its nodes from path on when writing_.
  void _build(int parent, std::vector<int> members, std::string path);
  // Places the members of one node under its pivots; returns each pivot's member list, in slot
  // order.
  std::vector<std::vector<int>> partition(const std::vector<int>& pivots,
                                          const std::vector<int>& members,
                                          RandomGenerator& random) const;
  // The slot of the pivot nearest to member, trying the pivots in order (width_ slot numbers).
  int nearestPivot(const std::vector<Instance*>& pivots, const int* order, Instance* member) const;
  std::vector<int>& childrenList(int node) { return node < 0 ? rootChildren_ : children_[node]; }
  const std::vector<int>& childrenList(int node) const {
    return node < 0 ? rootChildren_ : children_[node];
  }
  // Writes node's block file at path, its children's subtree sizes being known; after a failure
  // (kept in writeFailure_) it writes nothing more.
  void writeBlock(int node, const std::string& path);
  // The block of node (-1 the root) as written: its children with their subtree sizes.
  void fillBlock(int node, Block* block) const;
  // Writes the packed file of the built tree at path.
  Status writePacked(const std::string& path);

  int width_;
  DistFunc distFunc_;
  uint32_t nodeSeed_;
  std::vector<Instance*> instances_;        // position -> instance, borrowed
  std::vector<std::vector<int>> children_;  // position -> its children, in slot order
  std::vector<int> subtreeSize_;            // position -> subtree size
  std::vector<int> rootChildren_;
  bool writing_ = false;
  std::atomic<int> blockCount_{0};
  std::atomic<bool> writeFailed_{false};
  std::mutex failureMutex_;
  Status writeFailure_ = Status::ok();
  FirstException* thrown_ = nullptr;  // of the build under way, which owns it
};

}  // namespace forest
