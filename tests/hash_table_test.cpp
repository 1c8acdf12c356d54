/*
 * Checks the chained HashTable through its public calls, first on small cases worked out by hand
 * and then against a std::map given the same random operations. Insert and remove return the
 * previous value, or 0.0 when the key was absent, so the tests use find or size where a stored
 * zero must be told from no entry.
 */
#include "model/hash_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using namespace forest;

namespace {

TEST(HashTableTest, InsertReplaceRemove) {
  HashTable<int, double> table(10);
  EXPECT_EQ(table.capacity(), 10);
  EXPECT_EQ(table.insert(3, 1.5), 0.0);
  EXPECT_EQ(table.insert(3, 2.5), 1.5);
  EXPECT_EQ(table.size(), 1);
  EXPECT_EQ(table.get(3), 2.5);
  EXPECT_EQ(table.find(4), nullptr);
  EXPECT_EQ(table.remove(4), 0.0);
  EXPECT_EQ(table.remove(3), 2.5);
  EXPECT_EQ(table.size(), 0);
  EXPECT_EQ(table.find(3), nullptr);
}

// With 7 buckets, 3, 10, 17, 24 and later 31 all leave remainder 3 and share one bucket. Removing
// 10 from the middle must keep the others linked in insertion order, and a new key joins at the
// end.
TEST(HashTableTest, KeysSharingABucketAreToldApartAndKeepTheirOrder) {
  HashTable<int, double> table(7);
  for (int k : {3, 10, 17, 24}) table.insert(k, k);
  EXPECT_EQ(table.bucketOf(24), 3);
  EXPECT_EQ(table.remove(10), 10.0);
  std::vector<int> order;
  table.forEach([&](int key, double value) {
    EXPECT_EQ(value, key);
    order.push_back(key);
  });
  EXPECT_EQ(order, (std::vector<int>{3, 17, 24}));
  table.insert(31, 1);
  order.clear();
  table.forEach([&](int key, double) { order.push_back(key); });
  EXPECT_EQ(order, (std::vector<int>{3, 17, 24, 31}));
}

// The largest key, 999 * 9973 = 9963027, is below the capacity, so the keys are spread over nearly
// the whole table. Key 0 is removed first, so clear also meets a bucket that was filled and
// emptied again.
TEST(HashTableTest, ClearEmptiesEverythingAndTheTableStaysUsable) {
  HashTable<int, double> table(10000000);
  for (int k = 0; k < 1000; ++k) table.insert(k * 9973, k);
  table.remove(0);
  table.clear();
  EXPECT_EQ(table.size(), 0);
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(table.find(k * 9973), nullptr);
  int visited = 0;
  table.forEach([&](int, double) { ++visited; });
  EXPECT_EQ(visited, 0);
  table.insert(5, 1);
  EXPECT_EQ(table.get(5), 1.0);
  EXPECT_EQ(table.size(), 1);
}

// 2000 possible keys in 97 buckets average up to about 20 a bucket, so collisions are constant.
// The fixed seed repeats the same sequence on each run.
TEST(HashTableTest, AgreesWithAMapUnderRandomOperations) {
  std::mt19937 random(11);
  HashTable<int, double> table(97);
  std::map<int, double> expected;
  for (int step = 0; step < 200000; ++step) {
    const int key = static_cast<int>(random() % 2000);
    switch (random() % 4) {
      case 0:
      case 1: {
        const double value = random() % 1000;
        const auto it = expected.find(key);
        EXPECT_EQ(table.insert(key, value), it == expected.end() ? 0.0 : it->second);
        expected[key] = value;
        break;
      }
      case 2: {
        const auto it = expected.find(key);
        EXPECT_EQ(table.remove(key), it == expected.end() ? 0.0 : it->second);
        expected.erase(key);
        break;
      }
      default:
        if (step % 50000 == 0) {
          table.clear();
          expected.clear();
        }
        // The count check keeps operator[] from adding absent keys to the map, which would upset
        // the size comparison.
        EXPECT_EQ(table.get(key), expected.count(key) ? expected[key] : 0.0);
    }
    ASSERT_EQ(table.size(), static_cast<int>(expected.size()));
  }
  std::map<int, double> seen;
  table.forEach([&](int key, double value) { seen[key] = value; });
  EXPECT_EQ(seen, expected);
}

// Both keys fall into the single bucket, so finding 13 has to get past 12.
TEST(HashTableTest, CapacityBelowOneIsOneBucket) {
  HashTable<int, double> table(0);
  EXPECT_EQ(table.capacity(), 1);
  table.insert(12, 1);
  table.insert(13, 2);
  EXPECT_EQ(table.get(13), 2.0);
}

}  // namespace
