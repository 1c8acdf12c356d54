#include "solvers/feature_columns.h"

#include <algorithm>

namespace forest {

FeatureColumns::FeatureColumns(const std::vector<FeatureSpan>& rows, int columnCount,
                               ThreadTeam& team)
    : starts_(static_cast<std::size_t>(columnCount) + 1, 0) {
  // A counting sort by feature over consecutive bands of rows: each band counts its entries of
  // every column; a column's entries of band b then start after those of the bands before it,
  // and each band places its entries row by row. Every column thus lists its rows in row order,
  // however many bands there are. A band's counts take a word per column, so there are no more
  // bands than a quarter of the entries per column: the counts never outgrow the columns.
  const std::size_t n = static_cast<std::size_t>(columnCount);
  std::size_t entries = 0;
  for (const FeatureSpan& row : rows) entries += row.size();
  const int bands = static_cast<int>(std::max<std::size_t>(
      1, std::min<std::size_t>(team.size(), entries / (4 * std::max<std::size_t>(n, 1)))));
  const std::size_t l = rows.size();
  auto bandBegin = [&](int b) { return l * static_cast<std::size_t>(b) / bands; };
  // next[b * n + j]: first the band's count of column j, then where its next entry goes.
  std::vector<std::size_t> next(static_cast<std::size_t>(bands) * n, 0);
  team.forEachRun(bands, 1, [&](std::size_t b, std::size_t) {
    std::size_t* count = next.data() + b * n;
    for (std::size_t i = bandBegin(b); i < bandBegin(b + 1); ++i) {
      for (const IndexValuePair& pair : rows[i]) ++count[pair.index];
    }
  });
  std::size_t offset = 0;
  for (std::size_t j = 0; j < n; ++j) {
    starts_[j] = offset;
    for (int b = 0; b < bands; ++b) {
      const std::size_t count = next[static_cast<std::size_t>(b) * n + j];
      next[static_cast<std::size_t>(b) * n + j] = offset;
      offset += count;
    }
  }
  starts_[n] = offset;
  reserveEntries(offset);
  team.forEachRun(bands, 1, [&](std::size_t b, std::size_t) {
    std::size_t* slot = next.data() + b * n;
    for (std::size_t i = bandBegin(b); i < bandBegin(b + 1); ++i) {
      for (const IndexValuePair& pair : rows[i]) {
        const std::size_t e = slot[pair.index]++;
        positions_[e] = static_cast<int32_t>(i);
        entryValues_[e] = pair.value;
      }
    }
  });
}

void FeatureColumns::assignKeptRows(const FeatureColumns& from, const uint8_t* keep,
                                    ThreadTeam& team) {
  const int n = from.columnCount();
  starts_.assign(static_cast<std::size_t>(n) + 1, 0);
  const int32_t* fromPositions = from.positions_.get();
  team.forEachRun(n, kColumnsPerRun, [&](std::size_t first, std::size_t last) {
    for (int j = static_cast<int>(first); j < static_cast<int>(last); ++j) {
      std::size_t kept = 0;
      for (std::size_t e = from.begin(j); e < from.end(j); ++e) kept += keep[fromPositions[e]] != 0;
      starts_[j + 1] = kept;
    }
  });
  for (int j = 0; j < n; ++j) starts_[j + 1] += starts_[j];
  reserveEntries(starts_.back());
  team.forEachRun(n, kColumnsPerRun, [&](std::size_t first, std::size_t last) {
    for (int j = static_cast<int>(first); j < static_cast<int>(last); ++j) {
      std::size_t slot = starts_[j];
      for (std::size_t e = from.begin(j); e < from.end(j); ++e) {
        if (keep[fromPositions[e]] == 0) continue;
        positions_[slot] = fromPositions[e];
        entryValues_[slot] = from.entryValues_[e];
        ++slot;
      }
    }
  });
}

void FeatureColumns::reserveEntries(std::size_t entries) {
  if (entries <= capacity_) return;
  positions_.reset(new int32_t[entries]);
  entryValues_.reset(new double[entries]);
  capacity_ = entries;
}

}  // namespace forest
