#include "train/relevant_list_passes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/sparse_vector.h"
#include "train/read_ahead_file.h"

namespace forest {

namespace {

// What precedes an instance's features in the spill file; the features follow as the pairs they
// are in memory, so that a pass visits them where they were read without copying.
struct SpillRecordHeader {
  std::int32_t instanceId;
  std::int32_t label;
  std::uint32_t featureCount;
  std::uint32_t unused;
  double squaredNorm;
};
static_assert(sizeof(SpillRecordHeader) % 8 == 0 && sizeof(IndexValuePair) % 8 == 0,
              "records keep the pairs aligned for the reads that view them in place");

// The bytes a pass holds of the spill file at once (written at a time, or read in one chunk)
// follow the room of a batch, so that the spill adds a fraction to what the cache holds: a chunk
// holds some kChunkShare of the batch's records, and lies within the bounds.
constexpr double kChunkShare = 0.25;
constexpr std::size_t kSmallestChunk = std::size_t{16} << 10;
constexpr std::size_t kLargestChunk = std::size_t{4} << 20;

std::size_t recordBytes(std::uint32_t featureCount) {
  return sizeof(SpillRecordHeader) + featureCount * sizeof(IndexValuePair);
}

Status writeAll(int fd, const std::vector<char>& bytes, std::int64_t offset,
                const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::error("cannot write " + path + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  return Status::ok();
}

}  // namespace

RelevantListPasses::RelevantListPasses(IndexReader* reader, PinnedBatches* batches,
                                       std::string directory, std::string modelName)
    : reader(reader),
      batches(batches),
      directory(std::move(directory)),
      modelName(std::move(modelName)) {}

RelevantListPasses::~RelevantListPasses() {
  if (fd >= 0) close(fd);
}

Status RelevantListPasses::pass(const std::deque<InstanceRef>& list,
                                const std::function<bool(int)>& wanted,
                                const std::function<void(const InstanceView&)>& visit) {
  std::deque<InstanceRef> visited;
  for (const InstanceRef& x : list) {
    if (wanted(x.instanceId)) visited.push_back(x);
  }
  if (visited.size() <= static_cast<std::size_t>(batches->room())) {
    return batches->forEachBatch(
        visited,
        [&](std::deque<Instance*>& batch) {
          for (Instance* x : batch) visit(InstanceView::of(*x));
        },
        PinnedBatches::Direction::kForward);
  }
  const bool unchanged =
      spilledBytes > 0 && spilledList.size() == list.size() &&
      std::equal(list.begin(), list.end(), spilledList.begin(),
                 [](const InstanceRef& x, int id) { return x.instanceId == id; });
  return unchanged ? visitSpilled(wanted, visit) : spillWhileVisiting(list, wanted, visit);
}

std::size_t RelevantListPasses::chunkBytes() const {
  // Before the first spill, the records are taken to be of the smallest size.
  const double record = spilledIds.empty() ? static_cast<double>(recordBytes(0))
                                           : static_cast<double>(spilledBytes) / spilledIds.size();
  const double wanted = kChunkShare * batches->room() * record;
  const std::size_t bytes = static_cast<std::size_t>(
      std::clamp(wanted, static_cast<double>(kSmallestChunk), static_cast<double>(kLargestChunk)));
  return bytes / 8 * 8;
}

Status RelevantListPasses::openSpill() {
  if (fd >= 0) return Status::ok();
  std::string name = (directory.empty() ? std::string() : directory + "/") + "." + modelName +
                     ".forestFit-" + std::to_string(static_cast<long>(getpid())) + "-XXXXXX";
  if (!staging.createDirectory(&name)) {
    return Status::error("cannot create a staging directory for the relevant list in " +
                         (directory.empty() ? std::string(".") : directory) + ": " +
                         std::strerror(errno));
  }
  spillPath_ = name + "/relevant.spill";
  fd = open(spillPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Status::error("cannot create " + spillPath_ + ": " + std::strerror(errno));
  return Status::ok();
}

Status RelevantListPasses::spillWhileVisiting(
    const std::deque<InstanceRef>& list, const std::function<bool(int)>& wanted,
    const std::function<void(const InstanceView&)>& visit) {
  Status status = openSpill();
  if (!status.isOk()) return status;
  const std::size_t chunk = chunkBytes();
  // The file is the old list's until this pass is through: a pass cut short leaves none.
  spilledBytes = 0;
  spilledList.clear();
  spilledIds.clear();
  std::vector<char> pending;
  std::int64_t written = 0;
  Status writing = Status::ok();
  status = batches->forEachBatch(
      list,
      [&](std::deque<Instance*>& batch) {
        for (Instance* x : batch) {
          const InstanceView view = InstanceView::of(*x);
          const SpillRecordHeader header{view.instanceId, view.label,
                                         static_cast<std::uint32_t>(view.features.size()), 0,
                                         view.squaredNorm};
          const char* headerBytes = reinterpret_cast<const char*>(&header);
          pending.insert(pending.end(), headerBytes, headerBytes + sizeof header);
          const char* pairs = reinterpret_cast<const char*>(view.features.begin());
          pending.insert(pending.end(), pairs, pairs + view.features.size() * sizeof(IndexValuePair));
          spilledIds.push_back(view.instanceId);
          if (wanted(view.instanceId)) visit(view);
          if (pending.size() >= chunk && writing.isOk()) {
            writing = writeAll(fd, pending, written, spillPath_);
            written += static_cast<std::int64_t>(pending.size());
            pending.clear();
          }
        }
      },
      PinnedBatches::Direction::kForward);
  if (!status.isOk()) return status;
  if (writing.isOk()) writing = writeAll(fd, pending, written, spillPath_);
  if (!writing.isOk()) return writing;
  written += static_cast<std::int64_t>(pending.size());
  if (ftruncate(fd, written) != 0)
    return Status::error("cannot write " + spillPath_ + ": " + std::strerror(errno));
  spilledBytes = written;
  for (const InstanceRef& x : list) spilledList.push_back(x.instanceId);
  return Status::ok();
}

Status RelevantListPasses::visitSpilled(const std::function<bool(int)>& wanted,
                                        const std::function<void(const InstanceView&)>& visit) {
  ReadAheadFile file(fd, spilledBytes, spillPath_, chunkBytes());
  std::size_t record = 0;
  std::int64_t offset = 0;  // of the record that begins next
  // A record that a chunk's end cuts in two is put together here, in storage aligned for pairs.
  std::vector<double> carry;
  std::size_t carried = 0;
  const auto carryBytes = [&] { return reinterpret_cast<char*>(carry.data()); };
  // Room for bytes in carry, keeping what it holds.
  const auto keepCarried = [&](std::size_t bytes) {
    if (carry.size() * sizeof(double) < bytes) carry.resize((bytes + 7) / sizeof(double));
  };
  const auto corrupt = [&](const std::string& what) {
    return Status::error("the spill file " + spillPath_ + " of the relevant list is corrupt: " +
                         what + " at byte " + std::to_string(offset));
  };
  // Checks the header at bytes (aligned for pairs) and sets *size to its record's length.
  const auto checkHeader = [&](const char* bytes, std::size_t* size) {
    SpillRecordHeader header;
    std::memcpy(&header, bytes, sizeof header);
    if (record >= spilledIds.size() || header.instanceId != spilledIds[record])
      return corrupt("an unexpected record");
    if (header.featureCount > (spilledBytes - offset) / sizeof(IndexValuePair))
      return corrupt("a feature count beyond the file");
    *size = recordBytes(header.featureCount);
    return Status::ok();
  };
  const auto visitRecord = [&](const char* bytes, std::size_t size) {
    SpillRecordHeader header;
    std::memcpy(&header, bytes, sizeof header);
    if (wanted(header.instanceId)) {
      const auto* pairs = reinterpret_cast<const IndexValuePair*>(bytes + sizeof header);
      visit(InstanceView{header.instanceId, header.label,
                         FeatureSpan(pairs, pairs + header.featureCount), header.squaredNorm});
    }
    ++record;
    offset += static_cast<std::int64_t>(size);
  };
  for (;;) {
    const char* data = nullptr;
    std::size_t size = 0;
    Status status = file.next(&data, &size);
    if (!status.isOk()) return status;
    if (size == 0) break;
    const char* at = data;
    const char* end = data + size;
    while (carried > 0 && at < end) {
      std::size_t need = sizeof(SpillRecordHeader);
      if (carried >= need) {
        status = checkHeader(carryBytes(), &need);
        if (!status.isOk()) return status;
      }
      keepCarried(need);
      const std::size_t take = std::min(need - carried, static_cast<std::size_t>(end - at));
      std::memcpy(carryBytes() + carried, at, take);
      carried += take;
      at += take;
      if (carried < need) break;
      if (need == sizeof(SpillRecordHeader)) {
        // The header is whole: the rest of the record follows on the next round.
        status = checkHeader(carryBytes(), &need);
        if (!status.isOk()) return status;
        if (need > carried) continue;
      }
      visitRecord(carryBytes(), need);
      carried = 0;
    }
    while (static_cast<std::size_t>(end - at) >= sizeof(SpillRecordHeader)) {
      std::size_t need = 0;
      status = checkHeader(at, &need);
      if (!status.isOk()) return status;
      if (static_cast<std::size_t>(end - at) < need) break;
      visitRecord(at, need);
      at += need;
    }
    if (at < end) {
      carried = static_cast<std::size_t>(end - at);
      keepCarried(carried);
      std::memcpy(carryBytes(), at, carried);
    }
  }
  if (carried > 0 || record != spilledIds.size()) return corrupt("a file cut short");
  return Status::ok();
}

}  // namespace forest
