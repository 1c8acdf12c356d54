/*
 * Builds a column-wise layout from sparse rows on teams of 1, 2, 3 and 8 threads and compares each
 * column with one gathered by a plain scan of the same rows.
 */
#include "solvers/feature_columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/sparse_vector.h"

using namespace forest;

namespace {

// Row i has features i % 3 and 3 + i % 2 (value i + 1 and -(i + 1)), and feature 5 on every fourth
// row: 90 rows, 7 columns, enough entries for several bands of rows.
std::vector<simple_sparse_vector> exampleRows() {
  std::vector<simple_sparse_vector> rows(90);
  for (int i = 0; i < 90; ++i) {
    rows[i].push_back(static_cast<uint32_t>(i % 3), i + 1.0);
    rows[i].push_back(static_cast<uint32_t>(3 + i % 2), -(i + 1.0));
    // Row 4 holds features 1, 3 and 5 with values 5, -5 and 0.5, in ascending order; no row has
    // feature 6, so the last column must come out empty.
    if (i % 4 == 0) rows[i].push_back(5, 0.5);
  }
  return rows;
}

TEST(FeatureColumnsTest, EveryColumnListsItsRowsInRowOrderOnAnyNumberOfThreads) {
  const std::vector<simple_sparse_vector> rows = exampleRows();
  std::vector<FeatureSpan> spans;
  for (const simple_sparse_vector& row : rows) spans.push_back(row.span());
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    FeatureColumns columns;
    withThreadTeam(threads, [&](ThreadTeam& team) { columns = FeatureColumns(spans, 7, team); });
    ASSERT_EQ(columns.columnCount(), 7);
    for (int j = 0; j < 7; ++j) {
      std::vector<int32_t> expectedRows;
      std::vector<double> expectedValues;
      // Scanning the rows upwards makes the expected lists ordered by row, so a column with the
      // right entries in another order fails too.
      for (int i = 0; i < 90; ++i) {
        for (const IndexValuePair& pair : rows[i]) {
          if (static_cast<int>(pair.index) != j) continue;
          expectedRows.push_back(i);
          expectedValues.push_back(pair.value);
        }
      }
      // Offsets from begin(j) up to but excluding end(j) select column j in both arrays; for
      // column 6 they must be equal.
      const std::vector<int32_t> positions(columns.rowPositions() + columns.begin(j),
                                           columns.rowPositions() + columns.end(j));
      const std::vector<double> values(columns.values() + columns.begin(j),
                                       columns.values() + columns.end(j));
      EXPECT_EQ(positions, expectedRows) << "column " << j;
      EXPECT_EQ(values, expectedValues) << "column " << j;
    }
  }
}

}  // namespace
