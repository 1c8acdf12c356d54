/*
 * Loads a training file into one of two storage forms and answers the same questions about either.
 * Both read methods share readAll, which prefers parsing in pieces and falls back to the
 * sequential loader. contiguous_ says which form is current and steers every access, so it is set
 * only once a read has succeeded. Renumbering comes after loading, since it works on the loaded
 * instances and replaces the dimension.
 */
#include "train/training_data.h"

#include <algorithm>
#include <climits>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/data_loader.h"
#include "common/first_exception.h"
#include "common/instance_count.h"
#include "common/piece_reader.h"
#include "common/quoted_input.h"

namespace forest {

namespace {

// Reads all of path into container (instances of their own, or one array), a plain file in pieces
// on threads threads, a compressed file or a pipe with loader in one go; the errors of
// TrainingData::read. *dimension is the data's.
template <typename Container>
Status readAll(const std::string& path, const LineLimit& lineLimit, DataLoader& loader,
               int spareFeatures, int threads, Container* container, int* dimension) {
  // The loader is opened even when the pieces do the reading, so that a file that cannot be opened
  // is reported here for both ways.
  if (!loader.isOpen()) return Status::error("cannot open the training file " + path);
  constexpr bool contiguous = std::is_same_v<Container, InstanceArray>;
  std::vector<DataPosition> starts;
  long long instances = -1;
  std::vector<DataPiece> pieces;
  FirstException failure;
#pragma omp parallel num_threads(threads)
#pragma omp single
  // One thread runs this block. An exception must not leave an OpenMP region, so failure holds it
  // until rethrow() after the region.
  failure.run([&] {
    instances = findStretchStarts(path, kDataPieceSize, kDataPieceSize, &starts);
    if (instances >= 0) {
      pieces = readPieces(path, lineLimit, starts, 0, starts.size(), instances, spareFeatures,
                          nullptr, contiguous);
    }
  });
  failure.rethrow();
  Status status = Status::ok();
  // A negative count, also the starting value, means that the file was not split, so no pieces
  // exist and the loader reads everything.
  if (instances < 0) {
    status = loader.readData(INT_MAX, container);
    *dimension = loader.dimension();
  } else {
    *dimension = 0;
    status = collectPieces(pieces, container, dimension);
  }
  if (!status.isOk()) return status;
  if (container->empty()) return Status::error("the training file " + path + " holds no instance");
  return Status::ok();
}

}  // namespace

Status TrainingData::read(const std::string& path, int spareFeatures, int threads,
                          const LineLimit& lineLimit) {
  DataLoader loader(path, lineLimit);
  loader.setSpareFeatures(spareFeatures);
  Status status = readAll(path, lineLimit, loader, spareFeatures, threads, &all_.items(), &dim_);
  if (!status.isOk()) return status;
  contiguous_ = false;
  return Status::ok();
}

// Leaves no spare room for a bias feature, unlike read, which passes the caller's spareFeatures
// on.
Status TrainingData::readContiguous(const std::string& path, int threads,
                                    const LineLimit& lineLimit) {
  DataLoader loader(path, lineLimit);
  Status status = readAll(path, lineLimit, loader, 0, threads, &packed_, &dim_);
  if (!status.isOk()) return status;
  contiguous_ = true;
  return Status::ok();
}

void TrainingData::adopt(InstanceArray array, int dimension) {
  all_.clear();
  packed_ = std::move(array);
  contiguous_ = true;
  dim_ = dimension;
  // A map from earlier data would give wrong original indices for the new features.
  map_.reset();
}

void TrainingData::adopt(std::deque<Instance*> instances, int dimension) {
  all_.clear();
  all_.items() = std::move(instances);
  packed_ = InstanceArray();
  contiguous_ = false;
  dim_ = dimension;
  map_.reset();
}

// Without a map the features keep their indices, so dim_ must stay as it is.
void TrainingData::renumberFeatures() {
  map_ = contiguous_ ? renumberWhenItPays(&packed_, static_cast<uint32_t>(dim_))
                     : renumberWhenItPays(all_.items(), static_cast<uint32_t>(dim_));
  if (map_) dim_ = static_cast<int>(map_->denseSize());
}

std::vector<int> TrainingData::labels() const {
  std::vector<int> result(static_cast<std::size_t>(size()));
  for (int i = 0; i < size(); ++i) result[i] = label(i);
  return result;
}

// Counts only the instances at members, so a subset can lack a class that the whole data has.
std::string classBalanceWarning(const std::string& path, const TrainingData& data,
                                const std::vector<int>& members, int label) {
  const auto positives =
      std::count_if(members.begin(), members.end(), [&](int i) { return data.label(i) == label; });
  return classBalanceWarning(path, positives, static_cast<long long>(members.size()), label);
}

std::string classBalanceWarning(const std::string& path, long long positives, long long instances,
                                int label) {
  const std::string trained = "class " + std::to_string(label) + " (-l)";
  const std::string shown = escapeControlBytes(path);
  // Tested first because with no instances at all both conditions hold, and this message is the
  // one given. Of 5 instances, 0 positives warn here, 5 warn below and 3 give the empty string.
  if (positives == 0)
    return "warning: the training file " + shown + " holds no instance of " + trained;
  if (positives == instances) {
    return "warning: every instance of the training file " + shown + " is of " + trained;
  }
  return "";
}

}  // namespace forest
