#include "model/alpha_table.h"

#include <gtest/gtest.h>

using namespace forest;

namespace {

// The same steps on both storages: the table's answers must not depend on where alphas live.
TEST(AlphaTableTest, DenseIdentifiersAnswerAsTheHashTable) {
  AlphaTable hashed(7);
  AlphaTable dense(7);
  dense.useDenseIdentifiers(20);
  for (AlphaTable* table : {&hashed, &dense}) {
    SCOPED_TRACE(table == &dense ? "dense" : "hashed");
    EXPECT_EQ(table->insert(3, 0.5), 0.0);
    EXPECT_EQ(table->insert(10, 2.0), 0.0);
    EXPECT_EQ(table->insert(3, 0.75), 0.5);  // replaced, not counted twice
    EXPECT_EQ(table->size(), 2);
    EXPECT_EQ(table->get(3), 0.75);
    EXPECT_EQ(table->get(17), 0.0);
    EXPECT_EQ(table->remove(17), 0.0);  // absent: nothing changes
    EXPECT_EQ(table->remove(10), 2.0);
    EXPECT_EQ(table->size(), 1);
    EXPECT_EQ(table->get(10), 0.0);
    table->clear();
    EXPECT_EQ(table->size(), 0);
    EXPECT_EQ(table->get(3), 0.0);
    EXPECT_EQ(table->capacity(), 7);
  }
}

TEST(AlphaTableTest, SwitchingToDenseDropsTheStoredAlphas) {
  AlphaTable table(5);
  table.insert(2, 1.0);
  table.useDenseIdentifiers(4);
  EXPECT_EQ(table.size(), 0);
  EXPECT_EQ(table.get(2), 0.0);
}

}  // namespace
