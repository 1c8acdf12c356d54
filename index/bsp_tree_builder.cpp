#include "index/bsp_tree_builder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <numeric>
#include <utility>

#include "common/file_util.h"
#include "common/first_exception.h"
#include "common/random.h"
#include "index/block.h"
#include "index/packed_tree_file.h"

namespace forest {

BSPTreeBuilder::BSPTreeBuilder(int width, DistFunc distFunc, RandomGenerator& random)
    : width_(width), distFunc_(distFunc), nodeSeed_(random()) {}

void BSPTreeBuilder::addInstance(Instance* x) {
  instances_.push_back(x);
  children_.emplace_back();
  subtreeSize_.push_back(-1);
}

std::vector<int> BSPTreeBuilder::allPositions() const {
  std::vector<int> positions(instances_.size());
  std::iota(positions.begin(), positions.end(), 0);
  return positions;
}

void BSPTreeBuilder::build() {
  writing_ = false;
  buildFromRoot(std::string());
}

Status BSPTreeBuilder::build(const std::string& rootPath) {
  writing_ = true;
  blockCount_ = 0;
  writeFailed_ = false;
  writeFailure_ = Status::ok();
  buildFromRoot(rootPath);
  return writeFailure_;
}

Status BSPTreeBuilder::buildPacked(const std::string& path) {
  build();
  return writePacked(path);
}

void BSPTreeBuilder::buildFromRoot(const std::string& rootPath) {
  FirstException thrown;
  thrown_ = &thrown;
  // Waits for the subtree tasks.
#pragma omp taskgroup
  thrown.run([&] { _build(-1, allPositions(), rootPath); });
  thrown_ = nullptr;
  thrown.rethrow();
}

void BSPTreeBuilder::_build(int parent, std::vector<int> members, std::string path) {
  struct Pending {
    int parent;
    std::vector<int> members;
    std::string path;
  };
  // Nodes are taken from the top of the stack and their children pushed in reverse slot order:
  // depth first, as a recursion would, without using the call stack.
  std::vector<Pending> stack;
  stack.push_back({parent, std::move(members), std::move(path)});
  while (!stack.empty()) {
    Pending node = std::move(stack.back());
    stack.pop_back();
    // The build has failed.
    if (writeFailed_.load(std::memory_order_relaxed) || thrown_->failed()) continue;
    const std::size_t m = node.members.size();
    std::vector<int>& children = childrenList(node.parent);
    // Every member ends up below the node, so its subtree size is known before its children exist.
    if (node.parent >= 0) subtreeSize_[node.parent] = 1 + static_cast<int>(m);

    if (m <= static_cast<std::size_t>(width_)) {
      children = node.members;
      for (int p : node.members) subtreeSize_[p] = 1;
      writeBlock(node.parent, node.path);
      continue;
    }

    // The node's own stream: position + 1 keeps the root's (-1) apart from position 0's.
    RandomGenerator random(streamSeed(nodeSeed_, static_cast<uint32_t>(node.parent + 1)));
    children.resize(width_);
    for (int k = 0; k < width_; ++k) children[k] = drawFromVect(&node.members, random);
    std::vector<std::vector<int>> lists = partition(children, node.members, random);
    for (int k = 0; k < width_; ++k)
      subtreeSize_[children[k]] = 1 + static_cast<int>(lists[k].size());
    writeBlock(node.parent, node.path);
    for (int k = width_ - 1; k >= 0; --k) {
      if (lists[k].empty()) continue;
      const int pivot = children[k];
      std::string childPath = writing_ ? node.path + "_" + std::to_string(k) : std::string();
      if (lists[k].size() >= kSubtreeTaskMembers && 2 * lists[k].size() <= m) {
        // A task of its own: it writes only the entries of its own positions, and its own files.
        std::vector<int> subtree = std::move(lists[k]);
#pragma omp task firstprivate(pivot, subtree, childPath)
        thrown_->run([&] { _build(pivot, std::move(subtree), std::move(childPath)); });
      } else {
        stack.push_back({pivot, std::move(lists[k]), std::move(childPath)});
      }
    }
  }
}

std::vector<std::vector<int>> BSPTreeBuilder::partition(const std::vector<int>& pivots,
                                                        const std::vector<int>& members,
                                                        RandomGenerator& random) const {
  std::vector<Instance*> pivotInstances(width_);
  for (int k = 0; k < width_; ++k) {
    pivotInstances[k] = instances_[pivots[k]];
    // The distance caches each vector's squared norm on first use; a pivot is shared by every
    // thread below, so its norm is cached here, before they start.
    pivotInstances[k]->features->squaredNorm();
  }
  const std::size_t width = static_cast<std::size_t>(width_);
  std::vector<int> permutation(width);
  std::iota(permutation.begin(), permutation.end(), 0);

  std::vector<std::vector<int>> lists(width_);
  // Members are placed a block at a time: the random pivot orders of the block are drawn first, in
  // member order; then the distances, which are most of the work of a build, are evaluated on
  // every thread; the block's members join their lists in member order. The block bounds the room
  // the orders take.
  const std::size_t blockSize = std::max<std::size_t>(1, kOrderBudget / width);
  std::vector<int> orders(std::min(blockSize, members.size()) * width);
  std::vector<int> choices(std::min(blockSize, members.size()));
  for (std::size_t first = 0; first < members.size(); first += blockSize) {
    const std::size_t count = std::min(blockSize, members.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      // A fresh random pivot order per member: among pivots at the same smallest distance the
      // first in this order wins, so ties are broken uniformly at random.
      shuffleFront(permutation, width, width, random);
      std::copy(permutation.begin(), permutation.end(),
                orders.begin() + static_cast<std::ptrdiff_t>(i * width));
    }
    if (width_ == 1) {  // one pivot: nothing to compare
      std::fill(choices.begin(), choices.begin() + static_cast<std::ptrdiff_t>(count), 0);
    } else {
      const std::size_t work = count * width;
#pragma omp taskloop default(none) shared(choices, orders, pivotInstances, members) firstprivate( \
    first, count, width)                                                                          \
    grainsize(std::max <std::size_t>(1, kDistancesPerTask / width)) if (work > kDistancesPerTask)
      for (std::size_t i = 0; i < count; ++i) {
        choices[i] =
            nearestPivot(pivotInstances, &orders[i * width], instances_[members[first + i]]);
      }
    }
    for (std::size_t i = 0; i < count; ++i) lists[choices[i]].push_back(members[first + i]);
  }
  return lists;
}

int BSPTreeBuilder::nearestPivot(const std::vector<Instance*>& pivots, const int* order,
                                 Instance* member) const {
  // A member at NaN distance from every pivot (no features, or all zero) goes to the first pivot
  // of the order, so that it still lands in the tree.
  int choice = order[0];
  double best = 1e300;
  for (int j = 0; j < width_; ++j) {
    const int c = order[j];
    const double d = distFunc_(pivots[c], member);
    if (d < best) {
      best = d;
      choice = c;
    }
  }
  return choice;
}

void BSPTreeBuilder::writeBlock(int node, const std::string& path) {
  if (!writing_ || writeFailed_.load(std::memory_order_relaxed)) return;
  Block block;
  fillBlock(node, &block);
  Status written = writeBlockFile(path, block);
  if (written.isOk()) {
    ++blockCount_;
    return;
  }
  std::lock_guard<std::mutex> lock(failureMutex_);
  if (!writeFailed_) writeFailure_ = std::move(written);
  writeFailed_ = true;
}

void BSPTreeBuilder::fillBlock(int node, Block* block) const {
  block->clear();
  block->parentId = node < 0 ? -1 : instances_[node]->instanceId;
  for (const int child : childrenList(node)) {
    block->instances.push_back(instances_[child]);
    block->subtreeSizes.push_back(subtreeSize_[child]);
  }
}

Status BSPTreeBuilder::writePacked(const std::string& path) {
  // The blocks in pre-order, children in slot order, with where each hangs and its length.
  struct Node {
    int position;
    PackedBlockPlace place;
  };
  std::vector<Node> order;
  std::vector<PackedBlockPlace> places;
  std::vector<uint32_t> lengths;
  std::vector<Node> stack = {{-1, PackedBlockPlace{}}};
  Block block;
  while (!stack.empty()) {
    const Node node = stack.back();
    stack.pop_back();
    const int number = static_cast<int>(order.size());
    order.push_back(node);
    places.push_back(node.place);
    fillBlock(node.position, &block);
    const std::size_t length = blockRecordBytes(block);
    if (length > UINT32_MAX)
      return Status::error("cannot write packed block file " + path + ": a block exceeds 4 GB");
    lengths.push_back(static_cast<uint32_t>(length));
    const std::vector<int>& children = childrenList(node.position);
    for (int k = static_cast<int>(children.size()) - 1; k >= 0; --k) {
      if (subtreeSize_[children[k]] > 1)
        stack.push_back({children[k], PackedBlockPlace{number, k}});
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    return Status::error("cannot create packed block file " + path + ": " + std::strerror(errno));
  std::string bytes = packedTreeHeader(places, lengths);
  // Written a stretch at a time, so that the file's bytes are never all in memory.
  constexpr std::size_t kStretchBytes = std::size_t(1) << 20;
  for (const Node& node : order) {
    fillBlock(node.position, &block);
    appendBlockRecord(block, &bytes);
    if (bytes.size() >= kStretchBytes) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.clear();
    }
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    return Status::error("cannot write packed block file " + path + ": " + systemErrorText(errno));
  blockCount_ = static_cast<int>(order.size());
  return Status::ok();
}

}  // namespace forest
