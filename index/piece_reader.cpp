/*
 * Reads consecutive pieces of one data file, as OpenMP tasks when there is more than one, each
 * with its own loader and its own element of the result. A failure stays with its piece, as a
 * status or an exception, and the other pieces are still read.
 */
#include "index/piece_reader.h"

namespace forest {

namespace {

void readPiece(const std::string& path, const DataPosition& start, long long end, int spareFeatures,
               DataPiece* piece) {
  DataLoader loader(path);
  if (!loader.isOpen()) {
    piece->status = Status::error("cannot open data file " + path);
    return;
  }
  loader.setSpareFeatures(spareFeatures);
  const long long expected = end - start.instanceId;
  piece->status = loader.startAt(start);
  if (piece->status.isOk())
    piece->status = loader.readData(static_cast<int>(expected), &piece->instances.items());
  piece->dimension = loader.dimension();
  if (piece->status.isOk() && static_cast<long long>(piece->instances.items().size()) != expected) {
    piece->status = Status::error("cannot read " + path + ": it changed while it was read");
  }
}

}  // namespace

std::vector<DataPiece> readPieces(const std::string& path, const std::vector<DataPosition>& starts,
                                  std::size_t first, std::size_t count, long long dataInstances,
                                  int spareFeatures, const PieceReadHook& then) {
  std::vector<DataPiece> pieces(count);
#pragma omp taskloop shared(pieces, starts, path, then) grainsize(1) if (count > 1)
  for (std::size_t j = 0; j < count; ++j) {
    DataPiece& piece = pieces[j];
    const std::size_t k = first + j;
    // With starts at instances 0 and 40 of 100, piece 0 ends before 40 and piece 1 before 100.
    const long long end = k + 1 < starts.size() ? starts[k + 1].instanceId : dataInstances;
    try {
      readPiece(path, starts[k], end, spareFeatures, &piece);
      if (piece.status.isOk() && then) then(j, piece.instances.items());
    } catch (...) {
      // OpenMP lets no exception leave a task, so it travels in the piece.
      piece.exception = std::current_exception();
    }
  }
  // The taskloop has waited for its tasks, which use this frame's variables.
  return pieces;
}

}  // namespace forest
