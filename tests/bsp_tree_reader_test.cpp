#include "index/bsp_tree_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "index/bsp_tree_builder.h"
#include "tests/hand_made_index.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

using hand_made_index::writeBlock;
using testing_support::TempDir;

// A query that answers from a script: scores and removals by identifier, a fixed radius, and a
// stop after a number of visits. It records every visit.
class ScriptedQuery : public Query {
 public:
  double queryFunc(Instance* x, bool& remove) override {
    ++visitCount;
    visited_.push_back(x->instanceId);
    seen_[x->instanceId] = x;
    remove = removeIds_.count(x->instanceId) != 0;
    auto score = scores_.find(x->instanceId);
    return score == scores_.end() ? 1.0 : score->second;
  }
  bool terminate() override { return static_cast<int>(visited_.size()) >= stopAfter_; }
  double curNNDist() override { return radius_; }
  int resultCount() override { return static_cast<int>(found_.size()); }

  std::map<int, double> scores_;
  std::set<int> removeIds_;
  int stopAfter_ = INT_MAX;
  double radius_ = 1e300;
  std::vector<int> visited_;
  std::map<int, Instance*> seen_;
  std::vector<Instance*> found_;
};

// Pivot distances by pair of identifiers; pi/2 (orthogonal) unless set.
std::map<std::pair<int, int>, double> pairDistances;
// The smaller identifier comes first in the key, which makes the distance symmetric. Tests must
// store entries the same way: one under {1, 0} would never be found.
double scriptedDistance(Instance* a, Instance* b) {
  auto found = pairDistances.find(
      {std::min(a->instanceId, b->instanceId), std::max(a->instanceId, b->instanceId)});
  return found == pairDistances.end() ? M_PI / 2 : found->second;
}

// The bound the search gives sibling k of best child c at pivot distance pi/2.
double orthogonalBound(double a, double b) { return M_PI / 4 - a * std::cos(b) / std::sin(a); }

// The bounds of the hand-made trees: 100 instances, features below 3.
const RecordBounds kBounds = {100, 3, std::nullopt};

// One whole search of reader for query, which must not be an error.
void search(BSPTreeReader& reader, Query* query) {
  const Status status = reader.queryNN(query);
  EXPECT_TRUE(status.isOk()) << status.message();
}

// Visits the root of reader's tree, which must not be an error; whether the query asked to stop.
bool visitRoot(BSPTreeReader& reader) {
  bool stopped = false;
  const Status status = reader.traverse_to_leaf(reader.rootPath(), &stopped);
  EXPECT_TRUE(status.isOk()) << status.message();
  return stopped;
}

// What reader.fetch hands back for instanceId, which must not be an error.
Instance* fetched(BSPTreeReader& reader, int instanceId) {
  Instance* x = nullptr;
  const Status status = reader.fetch(instanceId, &x);
  // EXPECT and not ASSERT, because the fatal form returns without a value and would not compile in
  // a function that returns one.
  EXPECT_TRUE(status.isOk()) << status.message();
  return x;
}

// Tree: root r = [0 (subtree 3), 1 (1), 2 (3)]; r_0 = [3, 4] under 0; r_2 = [5, 6] under 2.
class BSPTreeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pairDistances.clear();
    writeBlock(path("r"), -1, {{0, 3}, {1, 1}, {2, 3}});
    writeBlock(path("r_0"), 0, {{3, 1}, {4, 1}});
    writeBlock(path("r_2"), 2, {{5, 1}, {6, 1}});
  }
  std::string path(const std::string& name) const { return dir_.file(name); }
  BSPTreeReader makeReader() {
    return BSPTreeReader(dir_.path().string(), kBounds, &cache_, scriptedDistance);
  }

  TempDir dir_;
  LRUCache<int, Instance*> cache_{100};
};

TEST_F(BSPTreeReaderTest, ARootOfChildlessInstancesIsScoredOnceAndNothingIsQueued) {
  writeBlock(path("r"), -1, {{0, 1}, {1, 1}, {2, 1}});
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  reader.beginSearch(&query);
  EXPECT_FALSE(visitRoot(reader));
  EXPECT_EQ(query.visited_, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(reader.queuedPaths().empty());
}

TEST_F(BSPTreeReaderTest, SiblingsAreQueuedWithTheAngularBoundAndOpenedInItsOrder) {
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  query.scores_ = {{0, 0.9}, {1, 0.2}, {2, 0.5}};
  reader.beginSearch(&query);
  ASSERT_FALSE(visitRoot(reader));
  // The childless best child 1 is not descended into; 0 and 2 are queued by bound, 2 first.
  auto queued = reader.queuedPaths();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].first, path("r_2"));
  EXPECT_NEAR(queued[0].second, orthogonalBound(0.2, 0.5), 1e-12);
  EXPECT_EQ(queued[1].first, path("r_0"));
  EXPECT_NEAR(queued[1].second, orthogonalBound(0.2, 0.9), 1e-12);

  ScriptedQuery fresh;
  fresh.scores_ = query.scores_;
  search(reader, &fresh);
  EXPECT_EQ(fresh.visited_, (std::vector<int>{0, 1, 2, 5, 6, 3, 4}));
  EXPECT_TRUE(reader.queuedPaths().empty());
}

TEST_F(BSPTreeReaderTest, TheBoundUsesThePivotDistance) {
  pairDistances[{0, 1}] = 0.3;
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  query.scores_ = {{0, 0.9}, {1, 0.2}, {2, 0.5}};
  reader.beginSearch(&query);
  visitRoot(reader);
  const double a = 0.2, b = 0.9, f = 0.3;
  const double expected =
      f / 2 - a * (std::cos(b) - std::cos(a) * std::cos(f)) / (std::sin(a) * std::sin(f));
  auto queued = reader.queuedPaths();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1].first, path("r_0"));
  EXPECT_NEAR(queued[1].second, expected, 1e-12);
}

TEST_F(BSPTreeReaderTest, TheGreedyDescentTakesTheEarliestOfEqualBestScores) {
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  query.scores_ = {{0, 0.3}, {1, 0.7}, {2, 0.3}};
  search(reader, &query);
  EXPECT_EQ(query.visited_, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(BSPTreeReaderTest, SiblingsWithEqualBoundsAreBothQueued) {
  writeBlock(path("r"), -1, {{0, 3}, {1, 1}, {2, 3}, {7, 3}});
  writeBlock(path("r_3"), 7, {{8, 1}, {9, 1}});
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  query.scores_ = {{0, 0.6}, {1, 0.2}, {2, 0.6}, {7, 0.6}};
  reader.beginSearch(&query);
  visitRoot(reader);
  auto queued = reader.queuedPaths();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].second, queued[1].second);
  EXPECT_EQ(queued[1].second, queued[2].second);
  ScriptedQuery fresh;
  fresh.scores_ = query.scores_;
  search(reader, &fresh);
  EXPECT_EQ(fresh.visited_.size(), 10u);
}

TEST_F(BSPTreeReaderTest, TheRadiusStopsTheSearchAtTheFirstBoundNotBelowIt) {
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  query.scores_ = {{0, 0.9}, {1, 0.2}, {2, 0.5}};
  // Between the two bounds: r_2 is opened, r_0 is not.
  query.radius_ = (orthogonalBound(0.2, 0.5) + orthogonalBound(0.2, 0.9)) / 2;
  search(reader, &query);
  EXPECT_EQ(query.visited_, (std::vector<int>{0, 1, 2, 5, 6}));

  ScriptedQuery atBound;
  atBound.scores_ = query.scores_;
  atBound.radius_ = orthogonalBound(0.2, 0.5);
  search(reader, &atBound);
  EXPECT_EQ(atBound.visited_, (std::vector<int>{0, 1, 2}));
}

TEST_F(BSPTreeReaderTest, UndefinedBoundsComeLastAndAreNotPrunedByTheRadius) {
  // Pivots 1 and 0 coincide (distance 0): the bound divides by zero. NaN when the scores are equal.
  pairDistances[{0, 1}] = 0.0;
  writeBlock(path("r"), -1, {{0, 3}, {1, 1}, {2, 3}, {7, 3}});
  writeBlock(path("r_3"), 7, {{8, 1}, {9, 1}});
  pairDistances[{1, 7}] = 0.0;
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  query.scores_ = {{0, 0.9}, {1, 0.2}, {2, 0.5}, {7, 0.2}};
  reader.beginSearch(&query);
  visitRoot(reader);
  auto queued = reader.queuedPaths();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].first, path("r_2"));
  EXPECT_TRUE(std::isinf(queued[1].second) || std::isnan(queued[1].second));
  EXPECT_TRUE(std::isnan(queued[2].second) || std::isinf(queued[2].second));

  ScriptedQuery pruning;
  pruning.scores_ = query.scores_;
  pruning.radius_ = orthogonalBound(0.2, 0.5);  // prunes r_2, the only finite bound
  search(reader, &pruning);
  EXPECT_EQ(pruning.visited_, (std::vector<int>{0, 1, 2, 7, 3, 4, 8, 9}));
}

TEST_F(BSPTreeReaderTest, ATerminatingQueryStopsAtOnceWithNothingQueued) {
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  query.scores_ = {{0, 0.9}, {1, 0.2}, {2, 0.5}};
  query.stopAfter_ = 2;
  reader.beginSearch(&query);
  EXPECT_TRUE(visitRoot(reader));
  EXPECT_EQ(query.visited_, (std::vector<int>{0, 1}));
  EXPECT_TRUE(reader.queuedPaths().empty());
}

TEST_F(BSPTreeReaderTest, RemovedSubtreesAreNeitherAskedNorOpenedUntilTheShrinkReset) {
  BSPTreeReader reader = makeReader();
  ScriptedQuery first;
  first.scores_ = {{0, 0.2}, {1, 0.9}, {2, 0.5}};
  first.removeIds_ = {0, 3, 4, 5, 6};
  search(reader, &first);
  EXPECT_EQ(first.visited_, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(reader.aliveCount(0), 0);
  EXPECT_EQ(reader.aliveCount(2), 1);

  // Removing again changes nothing.
  reader.remove(first.seen_[3]);
  EXPECT_EQ(reader.aliveCount(0), 0);

  // 0's subtree is gone (not asked, not opened); 2 alone is alive below itself, so r_2 is not
  // queued.
  ScriptedQuery second;
  second.scores_ = first.scores_;
  search(reader, &second);
  EXPECT_EQ(second.visited_, (std::vector<int>{1, 2}));

  reader.shrinkReset();
  for (auto [id, size] : std::vector<std::pair<int, int>>{{0, 3}, {1, 1}, {2, 3}, {3, 1}, {6, 1}})
    EXPECT_EQ(reader.aliveCount(id), size) << id;
  ScriptedQuery third;
  third.scores_ = first.scores_;
  search(reader, &third);
  EXPECT_EQ(third.visited_.size(), 7u);

  // The reset made 3 removable again: its ancestors lose it once more.
  reader.remove(first.seen_[3]);
  EXPECT_EQ(reader.aliveCount(3), 0);
  EXPECT_EQ(reader.aliveCount(0), 2);
}

TEST_F(BSPTreeReaderTest, AllChildrenRemovedMeansNoDescent) {
  writeBlock(path("r"), -1, {{0, 3}, {1, 1}});
  BSPTreeReader reader = makeReader();
  ScriptedQuery first;
  first.removeIds_ = {0, 1, 3, 4};
  search(reader, &first);
  ScriptedQuery second;
  reader.beginSearch(&second);
  EXPECT_FALSE(visitRoot(reader));
  EXPECT_TRUE(second.visited_.empty());
}

TEST_F(BSPTreeReaderTest, AStoredBlockWithEvictedInstancesIsReadAgainForTheMissingOnesOnly) {
  LRUCache<int, Instance*> small(9);
  BSPTreeReader reader(dir_.path().string(), kBounds, &small, scriptedDistance);
  ScriptedQuery first;
  search(reader, &first);
  ASSERT_EQ(reader.blockReads(), 3);

  // Two other entries, older than every instance of the tree but 2; then one more evicts just 2.
  small.put(90, std::unique_ptr<Instance>(hand_made_index::makeInstance(90, 1, {{1, 1.0}})));
  small.put(91, std::unique_ptr<Instance>(hand_made_index::makeInstance(91, 1, {{1, 1.0}})));
  for (int id : {3, 4, 5, 6, 0, 1}) small.get(id);
  Instance* kept0 = small.get(0);
  Instance* kept1 = small.get(1);
  small.put(92, std::unique_ptr<Instance>(hand_made_index::makeInstance(92, 1, {{1, 1.0}})));
  ASSERT_EQ(small.get(2), nullptr);

  ScriptedQuery second;
  search(reader, &second);
  EXPECT_EQ(reader.blockReads(), 4);  // the root again; its children still come from the cache
  EXPECT_EQ(second.seen_[0], kept0);
  EXPECT_EQ(second.seen_[1], kept1);
  ASSERT_NE(small.get(2), nullptr);
  EXPECT_EQ(second.seen_[2], small.get(2));
  EXPECT_EQ(second.visited_, first.visited_);
}

TEST_F(BSPTreeReaderTest, AScanVisitsEveryInstanceOnceWithoutTouchingTheCacheAndLearnsEveryHome) {
  BSPTreeReader reader = makeReader();
  std::vector<int> seen;
  ASSERT_TRUE(reader.scan([&](Instance* x) { seen.push_back(x->instanceId); }).isOk());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));  // parents before children
  EXPECT_EQ(cache_.getSize(), 0);
  EXPECT_EQ(reader.blockReads(), 3);
  for (int id = 0; id < 7; ++id) EXPECT_TRUE(reader.knows(id)) << id;
  EXPECT_FALSE(reader.knows(7));
  EXPECT_EQ(reader.homeOf(3), reader.homeOf(4));
  EXPECT_NE(reader.homeOf(3), reader.homeOf(5));

  // A search after the scan reads the blocks into the cache as usual.
  ScriptedQuery query;
  search(reader, &query);
  EXPECT_EQ(query.visited_, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(cache_.getSize(), 7);
}

TEST_F(BSPTreeReaderTest, FetchReadsBackOnlyTheWantedInstanceAlsoAfterItWasEvictedAgain) {
  LRUCache<int, Instance*> small(9);
  BSPTreeReader reader(dir_.path().string(), kBounds, &small, scriptedDistance);
  EXPECT_EQ(fetched(reader, 3), nullptr);  // never met: its block is unknown
  ASSERT_TRUE(reader.scan([](Instance*) {}).isOk());

  Instance* x = fetched(reader, 3);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->instanceId, 3);
  EXPECT_EQ(small.getSize(), 1);     // its block-mate 4 stays out of the cache
  EXPECT_EQ(fetched(reader, 3), x);  // held: no read
  const int64_t reads = reader.blockReads();
  ASSERT_NE(fetched(reader, 4), nullptr);
  EXPECT_EQ(reader.blockReads(), reads);  // the block read for 3 served 4 too

  for (int id = 90; id < 99; ++id) {
    small.put(id, std::unique_ptr<Instance>(hand_made_index::makeInstance(id, 1, {{1, 1.0}})));
  }
  ASSERT_EQ(small.get(3), nullptr);
  Instance* again = fetched(reader, 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->instanceId, 3);
  EXPECT_EQ(small.get(3), again);
  EXPECT_EQ(reader.blockReads(), reads);  // the bytes kept from the block read served it again
}

// Fetch finds a block two levels below the root again after eviction, whether a scan or a search
// read it first: the reader keeps no path per block and rebuilds it from the parent's.
TEST_F(BSPTreeReaderTest, FetchReadsBackAnEvictedInstanceTwoLevelsDown) {
  writeBlock(path("r"), -1, {{0, 3}, {1, 1}, {2, 5}});
  writeBlock(path("r_2"), 2, {{5, 3}, {6, 1}});
  writeBlock(path("r_2_0"), 5, {{7, 1}, {8, 1}});
  for (bool searchFirst : {false, true}) {
    LRUCache<int, Instance*> small(9);
    BSPTreeReader reader(dir_.path().string(), kBounds, &small, scriptedDistance);
    ScriptedQuery query;
    if (searchFirst) {
      search(reader, &query);
    } else {
      ASSERT_TRUE(reader.scan([](Instance*) {}).isOk());
    }
    for (int id = 90; id < 99; ++id) {
      small.put(id, std::unique_ptr<Instance>(hand_made_index::makeInstance(id, 1, {{1, 1.0}})));
    }
    ASSERT_EQ(small.get(8), nullptr) << searchFirst;
    Instance* x = fetched(reader, 8);
    ASSERT_NE(x, nullptr) << searchFirst;
    EXPECT_EQ(x->instanceId, 8) << searchFirst;
  }
}

TEST_F(BSPTreeReaderTest, AReadBackFromABlockFileGoneOrCutShortIsAnErrorNamingIt) {
  LRUCache<int, Instance*> small(9);
  BSPTreeReader reader(dir_.path().string(), kBounds, &small, scriptedDistance);
  ASSERT_TRUE(reader.scan([](Instance*) {}).isOk());
  struct Case {
    std::string damage;  // the new bytes of r_0; empty: the file is removed
    std::string message;
  };
  for (const Case& c : {Case{"", "cannot open block file " + path("r_0")},
                        Case{std::string("\x02\x00\x00\x00\x03", 5),
                             "truncated or corrupt block file " + path("r_0")}}) {
    SCOPED_TRACE(c.message);
    if (c.damage.empty()) {
      std::filesystem::remove(path("r_0"));
    } else {
      testing_support::writeFile(path("r_0"), c.damage);
    }
    // The root's block is read last, so that the next fetch from r_0 reads the file again.
    ASSERT_NE(fetched(reader, 0), nullptr);
    Instance* x = nullptr;
    const Status status = reader.fetch(3, &x);
    EXPECT_FALSE(status.isOk());
    EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(x, nullptr);
  }
}

TEST_F(BSPTreeReaderTest, CountsTheBytesOfTheBlockFilesItReads) {
  BSPTreeReader reader = makeReader();
  ScriptedQuery query;
  search(reader, &query);
  std::uintmax_t onDisk = 0;
  for (const char* name : {"r", "r_0", "r_2"}) onDisk += std::filesystem::file_size(path(name));
  EXPECT_EQ(reader.bytesRead(), static_cast<int64_t>(onDisk));
}

// A block file the search cannot use ends it with an error naming the file, and a pass over the
// tree with the same error: the frontier is discarded, no instance of the file is left outside the
// cache, and once the file is whole again the same reader searches the whole tree.
TEST_F(BSPTreeReaderTest, ABlockFileTheSearchCannotUseEndsItAndAPassWithTheSameError) {
  struct Case {
    std::string name;
    std::function<void()> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { std::filesystem::remove(path("r_0")); },
       "cannot open block file " + path("r_0")},
      {"truncated",
       [&] { testing_support::writeFile(path("r_0"), std::string("\x02\x00\x00\x00\x03", 5)); },
       "truncated or corrupt block file " + path("r_0")},
      {"not listing the children of its parent",
       [&] {
         writeBlock(path("r_0"), 5, {{3, 1}, {4, 1}});
       },
       "corrupt block file " + path("r_0") + ": parent identifier 5 where 0 was expected"},
      {"an identifier outside the index",
       [&] {
         writeBlock(path("r_0"), 0, {{3, 1}, {100, 1}});
       },
       "corrupt block file " + path("r_0") +
           ": record 2 has instance identifier 100, outside the index (100 instances)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.damage();
    LRUCache<int, Instance*> own(100);
    BSPTreeReader reader(dir_.path().string(), kBounds, &own, scriptedDistance);
    ScriptedQuery query;
    query.scores_ = {{0, 0.1}};
    const Status status = reader.queryNN(&query);
    EXPECT_EQ(status.message(), c.message);
    EXPECT_TRUE(reader.queuedPaths().empty());
    EXPECT_FALSE(reader.knows(3));
    EXPECT_EQ(own.getSize(), 3);  // the root's instances only
    BSPTreeReader passing(dir_.path().string(), kBounds, &own, scriptedDistance);
    EXPECT_EQ(passing.scan([](Instance*) {}).message(), c.message);

    SetUp();
    ScriptedQuery mended;
    search(reader, &mended);
    EXPECT_EQ(mended.visited_.size(), 7u);
  }
}

TEST_F(BSPTreeReaderTest, ABlockFileThatChangedWhileInUseEndsTheSearchWithAnError) {
  LRUCache<int, Instance*> small(9);
  BSPTreeReader reader(dir_.path().string(), kBounds, &small, scriptedDistance);
  ScriptedQuery first;
  search(reader, &first);
  // r_0 lists other instances now, and the cache has let 3 and 4 go.
  writeBlock(path("r_0"), 0, {{7, 1}, {8, 1}});
  for (int id = 90; id < 99; ++id)
    small.put(id, std::unique_ptr<Instance>(hand_made_index::makeInstance(id, 1, {{1, 1.0}})));
  ScriptedQuery second;
  second.scores_ = {{0, 0.1}};
  const Status status = reader.queryNN(&second);
  EXPECT_EQ(status.message(), "block file " + path("r_0") + " changed while the index was in use");
  EXPECT_FALSE(small.contains(7));
}

TEST_F(BSPTreeReaderTest, ACacheWithoutRoomForABlockBeyondItsLocksIsAnError) {
  LRUCache<int, Instance*> tight(10);
  for (int id = 50; id < 54; ++id) {
    tight.put(id, std::unique_ptr<Instance>(hand_made_index::makeInstance(id, 1, {{1, 1.0}})));
    tight.lock(id);
  }
  writeBlock(path("r"), -1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
  BSPTreeReader reader(dir_.path().string(), kBounds, &tight, scriptedDistance);
  ScriptedQuery query;
  const Status status = reader.queryNN(&query);
  EXPECT_EQ(status.message(),
            "Cache size 10 with 4 locked instances has no room for the 7 "
            "instances of block file " +
                path("r"));
  EXPECT_TRUE(query.visited_.empty());
  EXPECT_EQ(tight.getSize(), 4);
}

}  // namespace

namespace {

// One tree of 300 instances written in both layouts by the same build.
class PackedTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RandomGenerator features(7);
    for (int id = 0; id < 300; ++id) {
      std::vector<std::pair<uint32_t, double>> pairs;
      for (uint32_t f = 0; f < 5; ++f) {
        if (features() % 2 == 0) pairs.push_back({f, 1.0 + features() % 7});
      }
      if (pairs.empty()) pairs.push_back({id % 5u, 1.0});
      data_.push_back(std::unique_ptr<Instance>(hand_made_index::makeInstance(id, id % 3, pairs)));
    }
    std::filesystem::create_directories(dir_.file("files"));
    std::filesystem::create_directories(dir_.file("packed"));
    for (const bool packed : {false, true}) {
      RandomGenerator random(1);
      BSPTreeBuilder tree(3, boundaryDistFunc, random);
      for (const auto& x : data_) tree.addInstance(x.get());
      const Status built =
          packed ? tree.buildPacked(dir_.file("packed/blocks")) : tree.build(dir_.file("files/r"));
      ASSERT_TRUE(built.isOk()) << built.message();
      metadata_ = {3, 300, tree.blockCount(), BlockLayout::kPacked};
    }
  }
  // The visits of one search from each instance's direction, and then every instance read back.
  std::vector<int> searchAndFetch(BSPTreeReader& reader) {
    std::vector<int> seen;
    for (int id = 0; id < 300; id += 37) {
      ScriptedQuery query;
      for (int other = 0; other < 300; ++other)
        query.scores_[other] = boundaryDistFunc(data_[id].get(), data_[other].get());
      query.radius_ = 0.3;
      search(reader, &query);
      seen.insert(seen.end(), query.visited_.begin(), query.visited_.end());
    }
    const Status scanned = reader.scan([&](Instance* x) { seen.push_back(x->instanceId); });
    EXPECT_TRUE(scanned.isOk()) << scanned.message();
    for (int id = 0; id < 300; ++id) {
      Instance* x = fetched(reader, id);
      EXPECT_TRUE(x != nullptr &&
                  x->features->pairs().size() == data_[id]->features->pairs().size())
          << id;
    }
    return seen;
  }

  TempDir dir_;
  std::vector<std::unique_ptr<Instance>> data_;
  TreeMetadata metadata_;
};

TEST_F(PackedTreeTest, APackedTreeIsReadAsTheSameTreeInFilesThroughOneOpenFile) {
  const RecordBounds bounds = {300, 5, std::nullopt};
  LRUCache<int, Instance*> filesCache(10);
  LRUCache<int, Instance*> packedCache(10);
  BSPTreeReader files(dir_.file("files"), bounds, &filesCache);
  BSPTreeReader packed(dir_.file("packed"), bounds, &packedCache, boundaryDistFunc, metadata_);
  EXPECT_EQ(searchAndFetch(packed), searchAndFetch(files));
  EXPECT_GT(metadata_.blockCount, 50);
  EXPECT_EQ(packed.bytesRead(), files.bytesRead());
  EXPECT_EQ(packed.blockReads(), files.blockReads());
  EXPECT_EQ(packed.fileOpens(), 1);
  EXPECT_GT(files.fileOpens(), 2 * metadata_.blockCount);
}

}  // namespace
