#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/sparse_vector.h"
#include "common/thread_team.h"

namespace forest {

// A set of sparse rows stored again by feature (compressed columns): column j lists, in row order,
// the position and value of every row that has feature j. Summing down a column then adds the rows'
// contributions to feature j in the same order as adding the rows one after another would, so
// columns can be summed in parallel with results equal, bit for bit, to the sequential sum.
class FeatureColumns {
 public:
  FeatureColumns() = default;
  // Columns 0..columnCount-1 of rows, sorted on the threads of team; REQUIRES every index of every
  // row below columnCount.
  FeatureColumns(const std::vector<FeatureSpan>& rows, int columnCount, ThreadTeam& team);

  // Replaces the columns with those of from restricted to the rows whose keep entry (by row
  // position) is not 0, working on the threads of team. The storage is reused from one call to
  // the next.
  void assignKeptRows(const FeatureColumns& from, const uint8_t* keep, ThreadTeam& team);

  int columnCount() const { return starts_.empty() ? 0 : static_cast<int>(starts_.size()) - 1; }
  // The entries of column j are [begin(j), end(j)) of rowPositions() and values().
  std::size_t begin(int j) const { return starts_[j]; }
  std::size_t end(int j) const { return starts_[j + 1]; }
  const int32_t* rowPositions() const { return positions_.get(); }
  const double* values() const { return entryValues_.get(); }

 private:
  // Makes room for entries entries, keeping the storage when it is large enough. The new room is
  // left unset: the threads that fill it touch it first, rather than one thread clearing it all.
  void reserveEntries(std::size_t entries);

  std::vector<std::size_t> starts_;
  std::unique_ptr<int32_t[]> positions_;
  std::unique_ptr<double[]> entryValues_;
  std::size_t capacity_ = 0;
};

// Columns are handed to the threads in runs of this many: they differ in length (frequent and rare
// features), so runs are taken as threads come free. Which thread works on a column changes no
// result.
constexpr int kColumnsPerRun = 512;

}  // namespace forest
