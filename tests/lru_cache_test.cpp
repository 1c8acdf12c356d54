/*
 * Checks a fixed-capacity cache that maps int keys to objects it owns, through put, insert, get,
 * lock and unlock. Tests fill a cache with putKeys, perform a few operations and compare the
 * unlocked keys, most recent first, with an order worked out by hand. Object lifetimes are
 * followed through a counter that the tests share, so they compare it with an earlier reading. A
 * randomized run beside a plain list and a death test for misuse complete the set.
 */
#include "index/lru_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "common/instance.h"

using namespace forest;

namespace {

// A value that counts the live objects of its kind, so the tests see what the cache makes and
// destroys.
struct Tracked {
  Tracked() { ++live; }
  explicit Tracked(int k) : key(k) { ++live; }
  // A moved-to object counts as one more, since the source still runs its own destructor. Move
  // assignment leaves the count alone because both objects already exist.
  Tracked(Tracked&& other) noexcept : key(other.key) { ++live; }
  Tracked& operator=(Tracked&&) = default;
  ~Tracked() { --live; }
  int key = 0;
  static int live;
};
int Tracked::live = 0;

class LRUCacheTest : public ::testing::Test {
 protected:
  // Puts the keys in ascending order, so the last one ends up most recent. A failed ASSERT_NE
  // leaves only this helper, not the calling test.
  void putKeys(LRUCache<int, Tracked*>& cache, int from, int to) {
    for (int key = from; key <= to; ++key) {
      Tracked* value = cache.put(key, std::make_unique<Tracked>(key));
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value->key, key);
    }
  }
  static std::vector<int> recency(const LRUCache<int, Tracked*>& cache) {
    std::vector<int> keys;
    cache.forEachUnlockedByRecency([&](int key) { keys.push_back(key); });
    return keys;
  }
};

TEST_F(LRUCacheTest, EvictsTheLeastRecentlyUsed) {
  LRUCache<int, Tracked*> cache(10);
  // Eleven puts into ten places: the last one evicts key 1, the oldest, and key 2 stays.
  putKeys(cache, 1, 11);
  EXPECT_EQ(cache.get(1), nullptr);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_EQ(cache.getSize(), 10);
  EXPECT_EQ(cache.get(2)->key, 2);
}

TEST_F(LRUCacheTest, InsertHandsTheEvictedValueOverAndAllocatesNothingOnceFull) {
  LRUCache<int, Tracked*> cache(3);
  putKeys(cache, 1, 3);
  // The gets turn the order 3, 2, 1 into 1, 3, 2, then 2, 1, 3, then 3, 2, 1 again, so key 1 is
  // once more the next to go and its object is the one insert must reuse.
  Tracked* oldest = cache.get(1);
  cache.get(2);
  cache.get(3);
  const int live = Tracked::live;
  Tracked* reused = cache.insert(4);
  EXPECT_EQ(reused, oldest);
  EXPECT_EQ(reused->key, 1);  // the evicted contents, for the caller to overwrite
  reused->key = 4;
  EXPECT_EQ(Tracked::live, live);
  EXPECT_EQ(cache.get(4), reused);
  EXPECT_EQ(cache.get(1), nullptr);
  EXPECT_EQ(recency(cache), (std::vector<int>{4, 3, 2}));
}

TEST_F(LRUCacheTest, GetRefreshesRecency) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 10);
  // Moving key 1 to the front leaves key 2 last, so the put of 11 evicts 2 instead of 1.
  ASSERT_NE(cache.get(1), nullptr);
  putKeys(cache, 11, 11);
  EXPECT_FALSE(cache.contains(2));
  EXPECT_EQ(recency(cache), (std::vector<int>{11, 1, 10, 9, 8, 7, 6, 5, 4, 3}));
}

TEST_F(LRUCacheTest, GetOfAnAbsentKeyChangesNothing) {
  LRUCache<int, Tracked*> cache(3);
  putKeys(cache, 1, 3);
  EXPECT_EQ(cache.get(7), nullptr);
  EXPECT_EQ(recency(cache), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(cache.getSize(), 3);
}

TEST_F(LRUCacheTest, PutOfAPresentKeyReplacesItsContentsInPlace) {
  LRUCache<int, Tracked*> cache(3);
  putKeys(cache, 1, 3);
  Tracked* held = cache.get(1);
  // Puts key 3 ahead of key 1, so that key 1 is not already in front when its contents are
  // replaced.
  cache.get(3);
  Tracked* stored = cache.put(1, std::make_unique<Tracked>(7));
  EXPECT_EQ(stored, held);
  EXPECT_EQ(cache.get(1)->key, 7);
  EXPECT_EQ(recency(cache), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(cache.getSize(), 3);
}

TEST_F(LRUCacheTest, LockedEntriesAreNeverEvictedAndUnlockMakesThemMostRecent) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 10);
  EXPECT_EQ(cache.lock(1), 1);
  // Twenty puts compete for the nine unlocked places: 2 to 10 and then 11 to 21 go, leaving 22 to
  // 30 beside the locked 1.
  putKeys(cache, 11, 30);
  EXPECT_EQ(cache.get(1)->key, 1);
  EXPECT_EQ(cache.getSize(), 10);
  EXPECT_EQ(cache.unlock(1), 1);
  EXPECT_EQ(recency(cache).front(), 1);
  // Nine puts evict 22 to 30 and leave key 1 last, still present; the tenth put, of 40, evicts it.
  putKeys(cache, 31, 39);
  EXPECT_TRUE(cache.contains(1));
  putKeys(cache, 40, 40);
  EXPECT_FALSE(cache.contains(1));
}

TEST_F(LRUCacheTest, LockAndUnlockCountOnce) {
  LRUCache<int, Tracked*> cache(10);
  putKeys(cache, 1, 3);
  EXPECT_EQ(cache.lock(2), 1);
  EXPECT_EQ(cache.lock(2), 2);
  EXPECT_EQ(cache.getLockedCount(), 1);
  EXPECT_TRUE(cache.isLocked(2));
  // The result tells whether the state changed: 1 when it did, 2 when the entry was already so.
  // Locks do not nest, so one unlock undoes both locks of key 2.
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
  cache.put(1, std::make_unique<Tracked>(1));
  EXPECT_TRUE(cache.isLocked(1));
  EXPECT_EQ(cache.getLockedCount(), 1);
  EXPECT_EQ(recency(cache), std::vector<int>{2});
}

TEST_F(LRUCacheTest, DestroysEverythingItHoldsOnDestruction) {
  const int before = Tracked::live;
  {
    LRUCache<int, Tracked*> cache(10);
    putKeys(cache, 1, 3);
    // A locked entry is missing from the recency list, so destroying only what that list links
    // would leave this object alive.
    cache.lock(2);
  }
  EXPECT_EQ(Tracked::live, before);
}

// Random gets, puts, locks and unlocks over more keys than the cache holds, beside a plain list
// kept in recency order: the key table (collisions, growth, removal by backward shift) and the
// recency links must agree with it after every step.
TEST_F(LRUCacheTest, AgreesWithAPlainRecencyListUnderRandomUse) {
  constexpr int kCapacity = 40;
  LRUCache<int, Tracked*> cache(kCapacity);
  std::vector<int> unlocked;  // most recent first
  std::set<int> locked;
  // A fixed seed makes a failing step reproducible.
  std::mt19937 random(3);
  for (int step = 0; step < 20000; ++step) {
    // Keys 64 apart collide in a small table; the range is four times the capacity.
    const int key = static_cast<int>(random() % 160) * (step % 2 == 0 ? 1 : 64);
    const auto at = std::find(unlocked.begin(), unlocked.end(), key);
    const bool present = at != unlocked.end() || locked.count(key) != 0;
    switch (random() % 4) {
      case 0:
        ASSERT_EQ(cache.get(key) != nullptr, present) << "step " << step;
        // A locked key is present too, but it is not in the list and a get must not put it there.
        if (at != unlocked.end()) {
          unlocked.erase(at);
          unlocked.insert(unlocked.begin(), key);
        }
        break;
      case 1:
        if (present) break;
        cache.put(key, std::make_unique<Tracked>(key));
        // A put into a full cache evicts the last unlocked key. The list cannot be empty here: at
        // most 34 keys are locked, so a full cache of 40 has at least 6 unlocked.
        if (static_cast<int>(unlocked.size() + locked.size()) == kCapacity) unlocked.pop_back();
        unlocked.insert(unlocked.begin(), key);
        break;
      case 2:
        // Keeps the locks within the reserve that the cache asserts: with 34 locked, 34 + 1
        // reaches 35 and no further key is locked.
        if (at == unlocked.end() || locked.size() + 1 >= kCapacity - 5) break;
        ASSERT_EQ(cache.lock(key), 1);
        unlocked.erase(at);
        locked.insert(key);
        break;
      default:
        if (locked.count(key) == 0) break;
        ASSERT_EQ(cache.unlock(key), 1);
        locked.erase(key);
        unlocked.insert(unlocked.begin(), key);
    }
    ASSERT_EQ(recency(cache), unlocked) << "step " << step;
    ASSERT_EQ(cache.getSize(), static_cast<int>(unlocked.size() + locked.size()));
  }
  for (int key : unlocked) EXPECT_EQ(cache.get(key)->key, key);
  for (int key : locked) EXPECT_EQ(cache.get(key)->key, key);
}

// Locking an absent key, or past the unpinned reserve, is a caller's error: an assertion, where
// assertions are compiled in.
TEST(LRUCacheDeathTest, LockingAnAbsentKeyOrPastTheReserveBreaksAnAssertion) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#else
  auto lockSix = [] {
    LRUCache<int, Instance*> cache(10);
    for (int key = 0; key < 10; ++key) cache.put(key, std::make_unique<Instance>());
    for (int key = 0; key < 5; ++key) cache.lock(key);
    // Written to the error output that EXPECT_DEATH matches, so the pattern proves that five locks
    // of ten entries passed and the sixth ended the process.
    std::cerr << "five locked" << std::endl;
    cache.lock(5);
  };
  EXPECT_DEATH(lockSix(), "five locked\n.*Assertion");
  LRUCache<int, Instance*> cache(10);
  // The statement runs in a child process, so this cache is unchanged for the next check.
  EXPECT_DEATH(cache.lock(3), "Assertion");
  EXPECT_DEATH(cache.unlock(3), "Assertion");
#endif
}

}  // namespace
