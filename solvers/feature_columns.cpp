#include "solvers/feature_columns.h"

namespace forest {

FeatureColumns::FeatureColumns(const std::vector<FeatureSpan>& rows, int columnCount)
    : starts(static_cast<std::size_t>(columnCount) + 1, 0) {
  // A counting sort by feature: count every column, turn the counts into starts, then place the
  // entries row by row, which keeps each column in row order.
  for (const FeatureSpan& row : rows) {
    for (const IndexValuePair& pair : row) ++starts[pair.index + 1];
  }
  for (int j = 0; j < columnCount; ++j) starts[j + 1] += starts[j];
  positions.resize(starts.back());
  entryValues.resize(starts.back());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const IndexValuePair& pair : rows[i]) {
      const std::size_t slot = next[pair.index]++;
      positions[slot] = static_cast<int32_t>(i);
      entryValues[slot] = pair.value;
    }
  }
}

void FeatureColumns::assignKeptRows(const FeatureColumns& from, const uint8_t* keep, int threads) {
  const int n = from.columnCount();
  starts.assign(static_cast<std::size_t>(n) + 1, 0);
  const int32_t* fromPositions = from.positions.data();
#pragma omp parallel for num_threads(threads) schedule(dynamic, kColumnsPerRun)
  for (int j = 0; j < n; ++j) {
    std::size_t kept = 0;
    for (std::size_t e = from.begin(j); e < from.end(j); ++e) kept += keep[fromPositions[e]] != 0;
    starts[j + 1] = kept;
  }
  for (int j = 0; j < n; ++j) starts[j + 1] += starts[j];
  positions.resize(starts.back());
  entryValues.resize(starts.back());
#pragma omp parallel for num_threads(threads) schedule(dynamic, kColumnsPerRun)
  for (int j = 0; j < n; ++j) {
    std::size_t slot = starts[j];
    for (std::size_t e = from.begin(j); e < from.end(j); ++e) {
      if (keep[fromPositions[e]] == 0) continue;
      positions[slot] = fromPositions[e];
      entryValues[slot] = from.entryValues[e];
      ++slot;
    }
  }
}

}  // namespace forest
