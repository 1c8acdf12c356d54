#include "index/bsp_tree_builder.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "index/block.h"
#include "index/distance.h"
#include "tests/hand_made_index.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

using testing_support::dataPath;
using testing_support::TempDir;

struct Owned {
  std::vector<Instance*> all;
  ~Owned() {
    for (Instance* x : all) delete x;
  }
};

void loadAll(const std::string& path, Owned* out) {
  DataLoader loader(path);
  ASSERT_TRUE(loader.readData(2147483647, &out->all).isOk());
}

Instance* addInstance(Owned* owned, int id, const std::vector<std::pair<uint32_t, double>>& pairs) {
  auto* x = new Instance();
  x->instanceId = id;
  for (const auto& [index, value] : pairs) x->features->push_back(index, value);
  owned->all.push_back(x);
  return x;
}

// Checks the structural invariants of a built tree over n positions and returns, per position,
// the node it hangs under (-1 for the root).
std::vector<int> checkStructure(const BSPTreeBuilder& tree) {
  const int n = tree.size();
  std::vector<int> parentOf(n, -2);
  std::vector<int> pending = {-1};
  while (!pending.empty()) {
    const int node = pending.back();
    pending.pop_back();
    const std::vector<int> children = tree.childrenOf(node);
    EXPECT_LE(static_cast<int>(children.size()), tree.width());
    int sum = 0;
    for (int child : children) {
      EXPECT_EQ(parentOf[child], -2) << "position " << child << " stands in two slots";
      parentOf[child] = node;
      sum += tree.subtreeSize(child);
      pending.push_back(child);
    }
    if (node < 0) {
      EXPECT_EQ(sum, n);
    } else {
      EXPECT_EQ(tree.subtreeSize(node), 1 + sum) << "position " << node;
      EXPECT_EQ(children.empty(), tree.subtreeSize(node) == 1) << "position " << node;
    }
  }
  for (int p = 0; p < n; ++p) EXPECT_NE(parentOf[p], -2) << "position " << p << " is in no slot";
  return parentOf;
}

TEST(BSPTreeBuilderTest, StructureHoldsForManyWidths) {
  Owned data;
  loadAll(dataPath("heart_scale"), &data);
  for (int width : {1, 2, 3, 10, 269, 270, 1000}) {
    RandomGenerator random;
    BSPTreeBuilder tree(width, boundaryDistFunc, random);
    for (Instance* x : data.all) tree.addInstance(x);
    tree.build();
    checkStructure(tree);
    if (width >= tree.size()) {
      EXPECT_EQ(tree.childrenOf(-1).size(), data.all.size()) << width;
    }
  }
}

// Every instance below a pivot is at least as near to it as to each of the pivot's siblings.
TEST(BSPTreeBuilderTest, MembersJoinTheirNearestPivot) {
  Owned data;
  loadAll(dataPath("breast_cancer.train"), &data);
  RandomGenerator random;
  BSPTreeBuilder tree(4, boundaryDistFunc, random);
  for (Instance* x : data.all) tree.addInstance(x);
  tree.build();
  const std::vector<int> parentOf = checkStructure(tree);
  int checked = 0;
  for (int p = 0; p < tree.size(); ++p) {
    if (parentOf[p] < 0) continue;
    // p joined its parent's pivot group when the grandparent's members were split.
    const int pivot = parentOf[p];
    for (int sibling : tree.childrenOf(parentOf[pivot])) {
      if (sibling == pivot) continue;
      EXPECT_LE(boundaryDistFunc(data.all[pivot], data.all[p]),
                boundaryDistFunc(data.all[sibling], data.all[p]));
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(BSPTreeBuilderTest, WidthPlusOneGivesOneChildUnderItsNearestPivot) {
  Owned owned;
  addInstance(&owned, 0, {{1, 1}});
  addInstance(&owned, 1, {{2, 1}});
  addInstance(&owned, 2, {{1, 2}, {2, 0.1}});  // nearly parallel to 0, nearer to 1 than 0 is
  // The nearest pivot of the instance left over, for each choice of it.
  const int nearestPivot[3] = {2, 2, 0};
  for (int seed = 1; seed <= 20; ++seed) {
    RandomGenerator random(seed);
    BSPTreeBuilder tree(2, boundaryDistFunc, random);
    for (Instance* x : owned.all) tree.addInstance(x);
    tree.build();
    const std::vector<int> parentOf = checkStructure(tree);
    const std::vector<int> pivots = tree.childrenOf(-1);
    ASSERT_EQ(pivots.size(), 2u);
    const int leftOver = 3 - pivots[0] - pivots[1];
    EXPECT_EQ(parentOf[leftOver], nearestPivot[leftOver]) << "seed " << seed;
    EXPECT_EQ(tree.subtreeSize(nearestPivot[leftOver]), 2);
  }
}

// Members with no features (NaN distance to every pivot) and members tied between pivots still land
// in the tree; ties are shared between the tied pivots rather than all going to one slot.
TEST(BSPTreeBuilderTest, NaNDistancesLandAndTiesAreSplitAtRandom) {
  Owned owned;
  for (int id = 0; id < 2000; ++id) {
    if (id % 10 == 0) {
      addInstance(&owned, id, {});
    } else {
      addInstance(&owned, id, {{1, id % 2 ? 1.0 : -1.0}, {2, id % 2 ? 2.0 : -2.0}});
    }
  }
  RandomGenerator random(3);
  BSPTreeBuilder tree(2, boundaryDistFunc, random);
  for (Instance* x : owned.all) tree.addInstance(x);
  tree.build();
  checkStructure(tree);
  const std::vector<int> pivots = tree.childrenOf(-1);
  const bool bothNonEmpty =
      !owned.all[pivots[0]]->features->empty() && !owned.all[pivots[1]]->features->empty();
  if (bothNonEmpty) {
    // Both pivots are at distance 0 from every non-empty member.
    EXPECT_GT(tree.subtreeSize(pivots[0]), 600);
    EXPECT_GT(tree.subtreeSize(pivots[1]), 600);
  }
}

// Runs task on a thread with a small stack (128 KiB): a recursion one frame per tree level would
// overflow it after a few hundred levels.
void runOnSmallStack(const std::function<void()>& task) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 128 * 1024);
  pthread_t thread;
  auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&task)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// A width-1 tree is a chain as deep as the tree is large; building it must not recurse on the call
// stack.
TEST(BSPTreeBuilderTest, DeepChainBuildsWithoutRecursion) {
  Owned owned;
  const int n = 5000;
  for (int id = 0; id < n; ++id)
    addInstance(&owned, id, {{static_cast<uint32_t>(id % 7), 1.0 + id}});
  RandomGenerator random;
  BSPTreeBuilder tree(1, boundaryDistFunc, random);
  for (Instance* x : owned.all) tree.addInstance(x);
  runOnSmallStack([&tree] { tree.build(); });
  int node = -1;
  for (int depth = 0; depth < n; ++depth) {
    const std::vector<int> children = tree.childrenOf(node);
    ASSERT_EQ(children.size(), 1u);
    node = children[0];
    ASSERT_EQ(tree.subtreeSize(node), n - depth);
  }
  EXPECT_TRUE(tree.childrenOf(node).empty());
}

TEST(BSPTreeBuilderTest, ChainFilesGrowTwoCharactersPerLevel) {
  Owned owned;
  const int n = 100;
  for (int id = 0; id < n; ++id)
    addInstance(&owned, id, {{1, 1.0}, {static_cast<uint32_t>(2 + id), 1.0}});
  RandomGenerator random;
  BSPTreeBuilder tree(1, boundaryDistFunc, random);
  for (Instance* x : owned.all) tree.addInstance(x);
  TempDir dir;
  ASSERT_TRUE(tree.build(dir.file("r")).isOk());
  EXPECT_EQ(tree.blockCount(), n);
  std::string name = "r";
  for (int level = 0; level < n; ++level) {
    Block block;
    ASSERT_TRUE(readBlockFile(dir.file(name), hand_made_index::kAnyRecord, &block).isOk()) << name;
    ASSERT_EQ(block.count(), 1);
    EXPECT_EQ(block.subtreeSizes[0], n - level);
    block.deleteInstances();
    name += "_0";
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
}

// The names of a chain of width 1 outgrow what a file system allows for one file name; that is
// reported with the path, not written partly in silence.
TEST(BSPTreeBuilderTest, NameTooLongForTheFileSystemIsAnError) {
  Owned owned;
  for (int id = 0; id < 300; ++id) addInstance(&owned, id, {{1, 1.0 + id}});
  RandomGenerator random;
  BSPTreeBuilder tree(1, boundaryDistFunc, random);
  for (Instance* x : owned.all) tree.addInstance(x);
  TempDir dir;
  const Status saved = tree.build(dir.file("r"));
  ASSERT_FALSE(saved.isOk());
  EXPECT_NE(saved.message().find(dir.file("r_0_0_0")), std::string::npos) << saved.message();
}

}  // namespace
