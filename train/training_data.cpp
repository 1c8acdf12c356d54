#include "train/training_data.h"

#include <algorithm>
#include <climits>

#include "common/data_loader.h"

namespace forest {

namespace {

// Reads all of path with loader into container; the errors of TrainingData::read.
template <typename Container>
Status readAll(const std::string& path, DataLoader& loader, Container* container) {
  if (!loader.isOpen()) return Status::error("cannot open the training file " + path);
  Status status = loader.readData(INT_MAX, container);
  if (!status.isOk()) return status;
  if (container->empty()) return Status::error("the training file " + path + " holds no instance");
  return Status::ok();
}

}  // namespace

Status TrainingData::read(const std::string& path, int spareFeatures) {
  DataLoader loader(path);
  loader.setSpareFeatures(spareFeatures);
  Status status = readAll(path, loader, &all.items());
  if (!status.isOk()) return status;
  contiguous = false;
  dim = loader.dimension();
  return Status::ok();
}

Status TrainingData::readContiguous(const std::string& path) {
  DataLoader loader(path);
  Status status = readAll(path, loader, &packed);
  if (!status.isOk()) return status;
  contiguous = true;
  dim = loader.dimension();
  return Status::ok();
}

void TrainingData::renumberFeatures() {
  map = contiguous ? renumberWhenItPays(&packed, static_cast<uint32_t>(dim))
                   : renumberWhenItPays(all.items(), static_cast<uint32_t>(dim));
  if (map) dim = static_cast<int>(map->denseSize());
}

std::vector<int> TrainingData::labels() const {
  std::vector<int> result(static_cast<std::size_t>(size()));
  for (int i = 0; i < size(); ++i) result[i] = label(i);
  return result;
}

std::string classBalanceWarning(const std::string& path, const TrainingData& data,
                                const std::vector<int>& members, int label) {
  const auto positives =
      std::count_if(members.begin(), members.end(), [&](int i) { return data.label(i) == label; });
  const std::string trained = "class " + std::to_string(label) + " (-l)";
  if (positives == 0)
    return "warning: the training file " + path + " holds no instance of " + trained;
  if (positives == static_cast<long>(members.size())) {
    return "warning: every instance of the training file " + path + " is of " + trained;
  }
  return "";
}

}  // namespace forest
