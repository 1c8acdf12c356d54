#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/instance.h"
#include "common/instance_array.h"
#include "common/status.h"

namespace forest {

// Instances of a piece that a reader parses as one task: enough to outweigh starting a reader,
// few enough that a file of some megabytes is spread over many threads.
constexpr int kDataPieceSize = 4096;

// One piece of a data file, read on its own: into instances of their own, or into one contiguous
// array.
struct DataPiece {
  OwnedInstances<std::vector<Instance*>> instances;
  InstanceArray array;
  Status status = Status::ok();
  int dimension = 0;  // of its instances, as DataLoader::dimension
};

// Called on a piece's thread once it has been read without failure: the piece's number among
// those asked for, and its instances.
using PieceReadHook = std::function<void(std::size_t j, const std::vector<Instance*>& instances)>;

// Reads pieces first .. first + count - 1 of the data file at path, lines up to lineLimit, where
// starts (from findStretchStarts, dataInstances the count it returned) says each begins, each up
// to where the next begins, every instance with room for spareFeatures more features. Each piece is
// a task of the enclosing parallel region (outside one, they are read one after another), so the
// pieces are parsed on all of its threads; returns them in file order, after calling then (when
// given) on each. A piece stops at its first bad line, which its status names as a single reader
// would ("path:line: reason"); a piece that ends early says the file changed while it was read.
// With contiguous, the pieces are read into their arrays (no spare features, no hook). What a task
// throws (out of memory) is thrown here once every task has ended; pieces not yet begun are
// skipped then.
std::vector<DataPiece> readPieces(const std::string& path, const LineLimit& lineLimit,
                                  const std::vector<DataPosition>& starts, std::size_t first,
                                  std::size_t count, long long dataInstances, int spareFeatures,
                                  const PieceReadHook& then = nullptr, bool contiguous = false);

// Appends the arrays of pieces read contiguous to out, in order, and sets *dimension to the
// largest of theirs; the first failure in file order is returned.
Status collectPieces(std::vector<DataPiece>& pieces, InstanceArray* out, int* dimension);

// Moves the instances of pieces, in order, to the back of out (a sequence of Instance*: vector,
// deque), which takes them over, and sets *dimension to the largest of theirs. The first failure
// in file order is returned, after the instances before it were moved, as one reader would have
// met it.
template <typename Container>
Status collectPieces(std::vector<DataPiece>& pieces, Container* out, int* dimension) {
  for (DataPiece& piece : pieces) {
    std::vector<Instance*>& read = piece.instances.items();
    out->insert(out->end(), read.begin(), read.end());
    read.clear();  // now out's
    if (*dimension < piece.dimension) *dimension = piece.dimension;
    if (!piece.status.isOk()) return piece.status;
  }
  return Status::ok();
}

}  // namespace forest
