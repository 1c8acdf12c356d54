/*
 * Stores a strictly ascending list of feature indices as a count followed by the indices, and
 * reads it back only after proving it well formed. Writing packs the whole list into one buffer
 * and hands it to the atomic file writer. Reading goes from the outside in: file type, then count
 * against file size, then the order and bound of each index, then, on request, the largest index
 * against the feature count. The caller's vector is replaced only once every check has passed.
 */
#include "index/feature_map_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>

#include "common/binary_stream.h"
#include "common/byte_order.h"
#include "common/file_util.h"

namespace forest {

Status writeFeatureMapFile(const std::string& dir, const std::vector<uint32_t>& indices) {
  return writeFileAtomically(joinPath(dir, kFeatureMapFile), [&](std::ostream& out) {
    writeInt32(out, static_cast<int32_t>(indices.size()));
    std::vector<char> bytes(4 * indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) storeUint32(bytes.data() + 4 * i, indices[i]);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream remembers a failure of either write, so its state at the end answers for both the
    // count and the indices.
    return bool(out);
  });
}

bool hasFeatureMapFile(const std::string& dir) {
  // lstat looks at the name itself, so a link that leads nowhere still counts as a map; reading it
  // then fails instead of the index passing for one that was never renumbered.
  struct stat info {};
  return lstat(joinPath(dir, kFeatureMapFile).c_str(), &info) == 0;
}

Status readFeatureMapFile(const std::string& dir, int featureCount, bool lastIsFeatureCount,
                          std::vector<uint32_t>* indices) {
  const std::string path = joinPath(dir, kFeatureMapFile);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return Status::error("cannot open feature map file " + path + ": " + std::strerror(errno));
  // Only a regular file has a size that can be held against its count below.
  if (!S_ISREG(info.st_mode)) return Status::error("feature map file " + path + " is not a file");
  std::ifstream in(path, std::ios::binary);
  int32_t count = 0;
  if (!in || !readInt32(in, &count))
    return Status::error("cannot read feature map file " + path + ": it holds no count");
  // The size is checked before anything is allocated, so a corrupt count costs nothing.
  if (count < 0 || info.st_size != 4 + 4 * static_cast<long long>(count)) {
    // A count of 3 needs exactly 16 bytes, 4 for itself and 12 for the indices; a shorter or a
    // longer file ends here.
    return Status::error("corrupt feature map file " + path + ": it counts " +
                         std::to_string(count) + " indices in " + std::to_string(info.st_size) +
                         " bytes");
  }
  std::vector<char> bytes(4 * static_cast<std::size_t>(count));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    return Status::error("cannot read feature map file " + path + ": " + systemErrorText(errno));
  std::vector<uint32_t> read(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < read.size(); ++i) {
    read[i] = loadUint32(bytes.data() + 4 * i);
    // Strict ascent also rules out duplicates. With featureCount 10, the indices 2, 5, 5 fail at
    // the third, which the message numbers from 1.
    if (read[i] >= static_cast<uint32_t>(featureCount) || (i > 0 && read[i] <= read[i - 1])) {
      return Status::error("corrupt feature map file " + path + ": index " + std::to_string(i + 1) +
                           " is " + std::to_string(read[i]) +
                           "; the indices must ascend strictly below the feature count " +
                           std::to_string(featureCount));
    }
  }
  // With featureCount 10 the last index must be 9, and an empty map fails as well. assembleIndex
  // passes false for the map of a range, which then has only the upper bound to meet.
  if (lastIsFeatureCount &&
      (read.empty() || read.back() + 1 != static_cast<uint32_t>(featureCount))) {
    return Status::error("corrupt index " + dir + ": the largest index of its feature map is " +
                         (read.empty() ? std::string("missing") : std::to_string(read.back())) +
                         ", but its metadata counts " + std::to_string(featureCount) + " features");
  }
  *indices = std::move(read);
  return Status::ok();
}

}  // namespace forest
