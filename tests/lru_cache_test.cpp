#include "index/lru_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "common/instance.h"

using namespace forest;

namespace {

// A value that records its destruction, so the tests see what the cache destroys.
struct Tracked {
  Tracked(int key, std::set<int>* destroyed) : key(key), destroyed(destroyed) {}
  ~Tracked() { destroyed->insert(key); }
  int key;
  std::set<int>* destroyed;
};

class LRUCacheTest : public ::testing::Test {
 protected:
  void putKeys(LRUCache<int, Tracked*>& cache, int from, int to) {
    for (int key = from; key <= to; ++key)
      EXPECT_EQ(cache.put(key, std::make_unique<Tracked>(key, &destroyed)), nullptr);
  }
  static std::vector<int> recency(const LRUCache<int, Tracked*>& cache) {
    std::vector<int> keys;
    cache.forEachUnlockedByRecency([&](int key) { keys.push_back(key); });
    return keys;
  }

  std::set<int> destroyed;
};

TEST_F(LRUCacheTest, EvictsTheLeastRecentlyUsedAndDestroysIt) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 11);
  EXPECT_EQ(destroyed, std::set<int>{1});
  EXPECT_EQ(cache.get(1), nullptr);
  EXPECT_EQ(cache.getSize(), 10);
  EXPECT_EQ(cache.get(2)->key, 2);
}

TEST_F(LRUCacheTest, GetRefreshesRecency) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 10);
  ASSERT_NE(cache.get(1), nullptr);
  putKeys(cache, 11, 11);
  EXPECT_EQ(destroyed, std::set<int>{2});
  EXPECT_EQ(recency(cache), (std::vector<int>{11, 1, 10, 9, 8, 7, 6, 5, 4, 3}));
}

TEST_F(LRUCacheTest, GetOfAnAbsentKeyChangesNothing) {
  LRUCache<int, Tracked*> cache(3);
  putKeys(cache, 1, 3);
  EXPECT_EQ(cache.get(7), nullptr);
  EXPECT_EQ(recency(cache), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(cache.getSize(), 3);
}

TEST_F(LRUCacheTest, PutOfAPresentKeyReturnsThePreviousItem) {
  LRUCache<int, Tracked*> cache(3);
  putKeys(cache, 1, 3);
  auto owned = std::make_unique<Tracked>(1, &destroyed);
  Tracked* replacement = owned.get();
  std::unique_ptr<Tracked> previous = cache.put(1, std::move(owned));
  ASSERT_NE(previous, nullptr);
  EXPECT_NE(previous.get(), replacement);
  EXPECT_EQ(cache.get(1), replacement);
  EXPECT_EQ(recency(cache), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(cache.getSize(), 3);
}

TEST_F(LRUCacheTest, LockedEntriesAreNeverEvictedAndUnlockMakesThemMostRecent) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 10);
  EXPECT_EQ(cache.lock(1), 1);
  putKeys(cache, 11, 30);
  EXPECT_EQ(destroyed.count(1), 0u);
  EXPECT_EQ(cache.get(1)->key, 1);
  EXPECT_EQ(cache.getSize(), 10);
  EXPECT_EQ(cache.unlock(1), 1);
  EXPECT_EQ(recency(cache).front(), 1);
  putKeys(cache, 31, 39);
  EXPECT_EQ(destroyed.count(1), 0u);
  putKeys(cache, 40, 40);
  EXPECT_EQ(destroyed.count(1), 1u);
}

TEST_F(LRUCacheTest, LockAndUnlockCountOnce) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 3);
  EXPECT_EQ(cache.lock(2), 1);
  EXPECT_EQ(cache.lock(2), 2);
  EXPECT_EQ(cache.getLockedCount(), 1);
  EXPECT_TRUE(cache.isLocked(2));
  EXPECT_EQ(cache.unlock(3), 2);
  EXPECT_EQ(cache.unlock(2), 1);
  EXPECT_EQ(cache.unlock(2), 2);
  EXPECT_EQ(cache.getLockedCount(), 0);
  EXPECT_FALSE(cache.isLocked(2));
}

TEST_F(LRUCacheTest, LockingTheOnlyUnlockedEntryEmptiesTheListAndUnlockRestoresIt) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 1);
  EXPECT_EQ(cache.lock(1), 1);
  EXPECT_TRUE(recency(cache).empty());
  EXPECT_EQ(cache.unlock(1), 1);
  EXPECT_EQ(recency(cache), std::vector<int>{1});
  // The restored list works as head and tail: the next put links before it.
  putKeys(cache, 2, 2);
  EXPECT_EQ(recency(cache), (std::vector<int>{2, 1}));
}

TEST_F(LRUCacheTest, GetOfALockedEntryLeavesTheRecencyListAlone) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 3);
  cache.lock(1);
  EXPECT_EQ(cache.get(1)->key, 1);
  EXPECT_EQ(recency(cache), (std::vector<int>{3, 2}));
}

TEST_F(LRUCacheTest, PutOfALockedKeyKeepsItLocked) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 2);
  cache.lock(1);
  cache.put(1, std::make_unique<Tracked>(1, &destroyed));
  EXPECT_TRUE(cache.isLocked(1));
  EXPECT_EQ(cache.getLockedCount(), 1);
  EXPECT_EQ(recency(cache), std::vector<int>{2});
}

TEST_F(LRUCacheTest, DestroysEverythingItHoldsOnDestruction) {
  {
    LRUCache<int, Tracked*> cache(10);
    putKeys(cache, 1, 3);
    cache.lock(2);
  }
  EXPECT_EQ(destroyed, (std::set<int>{1, 2, 3}));
}

TEST(LRUCacheDeathTest, TheFifthLockOfACapacityTenCacheEndsTheProcess) {
  auto lockFive = [] {
    LRUCache<int, Instance*> cache(10);
    for (int key = 0; key < 10; ++key) cache.put(key, std::make_unique<Instance>());
    for (int key = 0; key < 4; ++key) cache.lock(key);
    std::cerr << "four locked" << std::endl;
    cache.lock(4);
  };
  EXPECT_EXIT(lockFive(), ::testing::ExitedWithCode(1),
              "four locked\n\nCache size must be larger or equal to number of locked\n$");
}

TEST(LRUCacheDeathTest, LockingOrUnlockingAnAbsentKeyEndsTheProcess) {
  LRUCache<int, Instance*> cache(10);
  EXPECT_EXIT(cache.lock(3), ::testing::ExitedWithCode(1), "^Lock deleted variables\n$");
  EXPECT_EXIT(cache.unlock(3), ::testing::ExitedWithCode(1), "^unlock deleted variables\n$");
}

TEST(LRUCacheDeathTest, ACapacityOfFiveOrLessAllowsNoLock) {
  LRUCache<int, Instance*> cache(5);
  cache.put(1, std::make_unique<Instance>());
  EXPECT_EXIT(cache.lock(1), ::testing::ExitedWithCode(1), "Cache size must be larger or equal");
}

}  // namespace
