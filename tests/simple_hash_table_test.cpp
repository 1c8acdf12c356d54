/*
 * Checks the hash table's bucket order through its printed form, and its arithmetic through values
 * small enough to work out by hand. Tables with different bucket counts are combined, so entries
 * must be matched by index and not by bucket.
 */
#include "common/simple_hash_table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

simple_sparse_vector makeVector(std::initializer_list<IndexValuePair> pairs) {
  simple_sparse_vector v;
  for (const IndexValuePair& p : pairs) v.push_back(p.index, p.value);
  return v;
}

std::string printed(const simple_hash_table& h) {
  std::ostringstream out;
  h.print(out);
  return out.str();
}

TEST(SimpleHashTableTest, GetNeverInsertsGetRefAppendsToTheBucket) {
  simple_hash_table h(4);
  EXPECT_EQ(h.get(5), 0.0);
  EXPECT_EQ(printed(h), "\n");
  h.get_ref(1) = 2;
  h.get_ref(9) += 3;  // same bucket as 1, appended behind it
  h.get_ref(2);
  EXPECT_EQ(printed(h), "(1,2) (9,3) (2,0) \n");
  EXPECT_EQ(h.get(9), 3.0);
}

TEST(SimpleHashTableTest, ArithmeticAndProducts) {
  simple_hash_table h(3);
  h.add(makeVector({{0, 1}, {4, 2}}), 2.0);
  simple_hash_table g(5);
  g.add(makeVector({{4, 1}, {7, 1}}), 1.0);
  // Before this h holds 0:2 and 4:4, so index 4 becomes 0.5 * 4 + 2 * 1 = 4.
  h.scale_and_add(g, 0.5, 2.0);  // h = 0.5 h + 2 g
  EXPECT_EQ(h.get(0), 1.0);
  EXPECT_EQ(h.get(4), 4.0);
  EXPECT_EQ(h.get(7), 2.0);
  EXPECT_EQ(h.snorm(), 21.0);
  const simple_sparse_vector x = makeVector({{4, 1}, {7, 0.5}, {8, 9}});
  // 4 * 1 + 2 * 0.5, and index 8, absent from h, adds 0.
  EXPECT_EQ(h * x, 5.0);
  EXPECT_EQ(x * h, 5.0);
  h.scale_and_add(x, 0, 1);
  EXPECT_EQ(h.get(8), 9.0);
  EXPECT_EQ(h.get(4), 1.0);
  h.zero();
  EXPECT_EQ(h.bucketCount(), 3u);
  EXPECT_EQ(h.snorm(), 0.0);
  EXPECT_EQ(simple_hash_table(0).bucketCount(), 1u);
}

}  // namespace
