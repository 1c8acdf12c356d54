/*
 * Gathers records in a memory buffer, writes them to disk in chunks and later streams them back to
 * a callback. The calls go start, append for each instance, finish, then forEach as often as
 * wanted. The identifiers kept in memory by append are what forEach checks the file against, so
 * only the object that wrote a file can read it. written_ is the offset of the next write and,
 * once finished, the length to read.
 */
#include "train/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/sparse_vector.h"
#include "train/read_ahead_file.h"

namespace forest {

namespace {

// What precedes an instance's features in a record.
struct RecordHeader {
  std::int32_t instanceId;
  std::int32_t label;
  std::uint32_t featureCount;
  // Fills the space up to byte 16, where squaredNorm is aligned, so that no undefined padding
  // bytes reach the file.
  std::uint32_t unused;
  double squaredNorm;
};
static_assert(sizeof(RecordHeader) % 8 == 0 && sizeof(IndexValuePair) % 8 == 0,
              "records keep the pairs aligned for the reads that view them in place");

std::size_t recordBytes(std::uint32_t featureCount) {
  return sizeof(RecordHeader) + featureCount * sizeof(IndexValuePair);
}

}  // namespace

SpillFile::~SpillFile() {
  if (fd_ >= 0) close(fd_);
}

void SpillFile::drop() {
  ids_.clear();
  held_.clear();
  pending_.clear();
  written_ = 0;
  complete_ = false;
}

// The file is created once: a later start keeps the open descriptor and the first path, ignores
// filePath, and lets new records overwrite the old ones from offset 0.
Status SpillFile::start(const std::string& filePath) {
  drop();
  if (fd_ < 0) {
    path_ = filePath;
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return Status::error("cannot create " + path_ + ": " + std::strerror(errno));
  }
  return Status::ok();
}

Status SpillFile::append(const InstanceView& x, std::size_t chunkBytes) {
  const RecordHeader header{x.instanceId, x.label, static_cast<std::uint32_t>(x.features.size()), 0,
                            x.squaredNorm};
  const char* headerBytes = reinterpret_cast<const char*>(&header);
  pending_.insert(pending_.end(), headerBytes, headerBytes + sizeof header);
  const char* pairs = reinterpret_cast<const char*>(x.features.begin());
  pending_.insert(pending_.end(), pairs, pairs + x.features.size() * sizeof(IndexValuePair));
  ids_.push_back(x.instanceId);
  const std::size_t at = static_cast<std::size_t>(x.instanceId);
  // Doubling keeps growth cheap when identifiers rise one by one: from 8 slots, identifier 8 gives
  // 16 slots and identifier 40 gives 41.
  if (at >= held_.size()) held_.resize(std::max(at + 1, 2 * held_.size()));
  held_[at] = true;
  return pending_.size() >= chunkBytes ? writePending() : Status::ok();
}

// Loops because pwrite may take fewer bytes than asked or be interrupted. written_ and pending_
// change only after the whole buffer is out, so a failed call leaves both as they were.
Status SpillFile::writePending() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = pwrite(fd_, pending_.data() + done, pending_.size() - done, written_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::error("cannot write " + path_ + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  written_ += static_cast<std::int64_t>(pending_.size());
  pending_.clear();
  return Status::ok();
}

Status SpillFile::finish() {
  Status status = writePending();
  if (!status.isOk()) return status;
  // Cuts off the tail that a longer content from before the last start would leave behind the new
  // records.
  if (ftruncate(fd_, written_) != 0)
    return Status::error("cannot write " + path_ + ": " + std::strerror(errno));
  complete_ = true;
  return Status::ok();
}

Status SpillFile::forEach(std::size_t chunkBytes,
                          const std::function<void(const InstanceView&)>& visit,
                          const std::function<void(int)>& soon) {
  ReadAheadFile file(fd_, written_, path_, chunkBytes);
  std::size_t record = 0;
  std::int64_t offset = 0;  // of the record that begins next
  // A record that a chunk's end cuts in two is put together here, in storage aligned for pairs.
  std::vector<double> carry;
  std::size_t carried = 0;
  const auto carryBytes = [&] { return reinterpret_cast<char*>(carry.data()); };
  // Room for bytes in carry, keeping what it holds.
  const auto keepCarried = [&](std::size_t bytes) {
    // Rounds up to whole doubles: 20 bytes need 3. Resizing may move the storage, which is why
    // carryBytes() is asked anew at each use.
    if (carry.size() * sizeof(double) < bytes) carry.resize((bytes + 7) / sizeof(double));
  };
  const auto corrupt = [&](const std::string& what) {
    return Status::error("the spill file " + path_ + " is corrupt: " + what + " at byte " +
                         std::to_string(offset));
  };
  // Checks the header at bytes and sets *size to its record's length.
  const auto checkHeader = [&](const char* bytes, std::size_t* size) {
    RecordHeader header;
    std::memcpy(&header, bytes, sizeof header);
    if (record >= ids_.size() || header.instanceId != ids_[record])
      return corrupt("an unexpected record");
    // Dividing the bytes left avoids the overflow a product could have, and a damaged count is
    // refused before it sizes carry.
    if (header.featureCount >
        static_cast<std::uint64_t>(written_ - offset) / sizeof(IndexValuePair))
      return corrupt("a feature count beyond the file");
    *size = recordBytes(header.featureCount);
    return Status::ok();
  };
  // Visits the record at bytes (aligned for pairs), of the given length.
  const auto visitRecord = [&](const char* bytes, std::size_t size) {
    RecordHeader header;
    std::memcpy(&header, bytes, sizeof header);
    const auto* pairs = reinterpret_cast<const IndexValuePair*>(bytes + sizeof header);
    if (soon && record + kSoon < ids_.size()) soon(ids_[record + kSoon]);
    visit(InstanceView{header.instanceId, header.label,
                       FeatureSpan(pairs, pairs + header.featureCount), header.squaredNorm});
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
    // Completes the record cut by the previous chunk, first its header, then its pairs, since the
    // length is known only from the header. With 10 of the 24 header bytes carried, one round
    // takes 14 more and the next takes the pairs. A chunk too short for that leaves the loop with
    // carried grown, and the next chunk goes on from there.
    while (carried > 0 && at < end) {
      std::size_t need = sizeof(RecordHeader);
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
      if (need == sizeof(RecordHeader)) {
        // The header is whole: the rest of the record follows on the next round.
        status = checkHeader(carryBytes(), &need);
        if (!status.isOk()) return status;
        // A record without features is complete with its header and goes straight to the visit.
        if (need > carried) continue;
      }
      visitRecord(carryBytes(), need);
      carried = 0;
    }
    // Records that lie whole in the chunk are viewed in place; only the cut one at the end is
    // copied.
    while (static_cast<std::size_t>(end - at) >= sizeof(RecordHeader)) {
      std::size_t need = 0;
      status = checkHeader(at, &need);
      if (!status.isOk()) return status;
      if (static_cast<std::size_t>(end - at) < need) break;
      visitRecord(at, need);
      at += need;
    }
    // If the loop over carry used up the chunk, at equals end here and the carried bytes stay
    // untouched.
    if (at < end) {
      carried = static_cast<std::size_t>(end - at);
      keepCarried(carried);
      std::memcpy(carryBytes(), at, carried);
    }
  }
  if (carried > 0 || record != ids_.size()) return corrupt("a file cut short");
  return Status::ok();
}

}  // namespace forest
