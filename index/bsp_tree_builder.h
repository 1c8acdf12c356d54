#pragma once

#include <string>
#include <vector>

#include "common/instance.h"
#include "common/random.h"
#include "common/status.h"
#include "index/distance.h"

// Builds one tree of the index over a set of instances and writes it as block files. Every node
// but the root is an instance; a node's children are up to `width` pivots drawn at random from its
// members, and every other member joins the subtree of its nearest pivot under distFunc (ties and
// NaN distances broken as documented in _build). The root is not an instance.
//
// Tree files: the root's block is written at the root path ("<tree dir>/r"); the block of the child
// in slot j of the node whose file is P is written at P + "_" + j, for every child that has children.
//
// Both the build and the save walk the tree with an explicit stack in depth-first pre-order, so a
// chain of any depth (width 1) uses no call stack.
class BSPTreeBuilder {
 public:
  // Draws its pivots and tie-breaks from random (borrowed). REQUIRES width >= 1.
  BSPTreeBuilder(int width, DistFunc distFunc, RandomGenerator& random);
  BSPTreeBuilder(const BSPTreeBuilder&) = delete;
  BSPTreeBuilder& operator=(const BSPTreeBuilder&) = delete;

  // Appends x (borrowed; must outlive the builder) at the next position.
  void addInstance(Instance* x);
  // Builds the tree over all positions. Draws random numbers as the tree layout rules fix it.
  void build() { _build(-1, allPositions()); }
  // Writes the tree's block files, the root's at rootPath. Stops at the first file that cannot be
  // written, with an error naming it.
  Status save(const std::string& rootPath) { return _save(-1, rootPath); }

  int width() const { return width_; }
  int size() const { return static_cast<int>(instances_.size()); }
  // Block files written by the last save.
  int blockCount() const { return blockCount_; }
  // Positions of node's children in slot order (node -1 is the root); empty when it has none.
  std::vector<int> childrenOf(int node) const;
  // Instances in the subtree of position p, p included; -1 before build.
  int subtreeSize(int p) const { return subtreeSize_[p]; }

 private:
  // Where a node's children sit in childPool_; a node without children has count 0.
  struct ChildRange {
    int first = 0;
    int count = 0;
  };

  std::vector<int> allPositions() const;
  // Builds the subtree under parent (a position, or -1 for the root) from members, which it consumes.
  void _build(int parent, std::vector<int> members);
  // Places the members of one node under its pivots; returns each pivot's member list, in slot order.
  // Called inside a parallel region (or none), it spreads the distances over the team's threads.
  std::vector<std::vector<int>> partition(const std::vector<int>& pivots, const std::vector<int>& members);
  // The slot of the pivot nearest to member, trying the pivots in order (width_ slot numbers).
  int nearestPivot(const std::vector<Instance*>& pivots, const int* order, Instance* member) const;
  ChildRange& rangeOf(int node) { return node < 0 ? rootChildren_ : children_[node]; }
  const ChildRange& rangeOf(int node) const { return node < 0 ? rootChildren_ : children_[node]; }
  // Writes node's block file at path and those of its descendants below it.
  Status _save(int node, const std::string& path);

  int width_;
  DistFunc distFunc_;
  RandomGenerator& random_;
  std::vector<Instance*> instances_;  // position -> instance, borrowed
  std::vector<ChildRange> children_;  // position -> its children
  std::vector<int> subtreeSize_;      // position -> subtree size
  ChildRange rootChildren_;
  std::vector<int> childPool_;  // the children of every node, each node's in one run, in slot order
  // Pivot orders held at once while a node is partitioned (slot numbers), and distances evaluated
  // per parallel task.
  static constexpr std::size_t kOrderBudget = std::size_t(1) << 20;
  static constexpr std::size_t kDistancesPerTask = 4096;

  std::vector<int> permutation_;  // the pivot order, shuffled again for every member
  std::vector<int> orders_;       // scratch: the pivot orders of a block of members
  std::vector<int> choices_;      // scratch: the slot each member of the block joins
  int blockCount_ = 0;
};
