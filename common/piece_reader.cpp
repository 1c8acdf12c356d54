/*
 * Spreads the parsing of one data file over OpenMP tasks and joins the results in file order. Each
 * task opens a loader of its own and fills only its own slot of the result vector, so pieces may
 * finish in any order. Bad input travels in a piece's status, while exceptions are held and
 * rethrown after the loop.
 */
#include "common/piece_reader.h"

#include "common/first_exception.h"

namespace forest {

namespace {

void readPiece(const std::string& path, const LineLimit& lineLimit, const DataPosition& start,
               long long end, int spareFeatures, bool contiguous, DataPiece* piece) {
  DataLoader loader(path, lineLimit);
  if (!loader.isOpen()) {
    piece->status = Status::error("cannot open data file " + path);
    return;
  }
  loader.setSpareFeatures(spareFeatures);
  const long long expected = end - start.instanceId;
  piece->status = loader.startAt(start);
  if (piece->status.isOk()) {
    piece->status = contiguous
                        ? loader.readData(static_cast<int>(expected), &piece->array)
                        : loader.readData(static_cast<int>(expected), &piece->instances.items());
  }
  piece->dimension = loader.dimension();
  const long long read =
      contiguous ? piece->array.size() : static_cast<long long>(piece->instances.items().size());
  if (piece->status.isOk() && read != expected) {
    piece->status = Status::error("cannot read " + path + ": it changed while it was read");
  }
}

}  // namespace

std::vector<DataPiece> readPieces(const std::string& path, const LineLimit& lineLimit,
                                  const std::vector<DataPosition>& starts, std::size_t first,
                                  std::size_t count, long long dataInstances, int spareFeatures,
                                  const PieceReadHook& then, bool contiguous) {
  std::vector<DataPiece> pieces(count);
  FirstException failure;
#pragma omp taskloop shared(pieces, starts, path, lineLimit, then, failure) \
    grainsize(1) if (count > 1)
  for (std::size_t j = 0; j < count; ++j) {
    // An exception must not leave an OpenMP task, so it is held until the taskloop, which waits
    // for its tasks, has ended.
    failure.run([&] {
      DataPiece& piece = pieces[j];
      const std::size_t k = first + j;
      // The last piece has no successor and ends at dataInstances: with starts at 0, 4096 and 8192
      // and 10000 instances, piece 2 expects 1808.
      const long long end = k + 1 < starts.size() ? starts[k + 1].instanceId : dataInstances;
      readPiece(path, lineLimit, starts[k], end, spareFeatures, contiguous, &piece);
      if (piece.status.isOk() && then) then(j, piece.instances.items());
    });
  }
  failure.rethrow();
  return pieces;
}

Status collectPieces(std::vector<DataPiece>& pieces, InstanceArray* out, int* dimension) {
  for (DataPiece& piece : pieces) {
    out->appendAll(piece.array);
    piece.array = InstanceArray();
    if (*dimension < piece.dimension) *dimension = piece.dimension;
    // Checked only after the append, so out also holds whatever the failing piece's array took
    // before its error.
    if (!piece.status.isOk()) return piece.status;
  }
  return Status::ok();
}

}  // namespace forest
