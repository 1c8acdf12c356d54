#include "train/relevant_list_passes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace forest {

namespace {

// The bytes a pass holds of a spill at once (written at a time, or read in one chunk) follow the
// room of a batch, so that the spill adds a fraction to what the cache holds: a chunk holds some
// kChunkShare of a batch's records, within the bounds.
constexpr double kChunkShare = 0.25;
constexpr double kSmallestChunk = 16 << 10;
constexpr double kLargestChunk = 4 << 20;
// The bytes of a record taken before any spill was written: the header and a few features.
constexpr double kFirstRecordBytes = 256;
// A pass over more instances streams them even when one batch could pin them all: finding,
// ordering and pinning each instance of a batch, and reaching it where the cache put it, costs more
// than reading its record in sequence from a spill the page cache holds.
constexpr std::size_t kLargestPinnedPass = 16384;

}  // namespace

RelevantListPasses::RelevantListPasses(PinnedBatches* batches, std::string directory,
                                       std::string modelName)
    : batches_(batches), directory_(std::move(directory)), modelName_(std::move(modelName)) {}

Status RelevantListPasses::pass(const std::deque<InstanceRef>& list,
                                const std::function<bool(int)>& wanted,
                                const std::function<void(const InstanceView&)>& visit,
                                const std::function<void(int)>& soon) {
  std::deque<InstanceRef> visited;
  for (const InstanceRef& x : list) {
    if (!wanted(x.instanceId)) continue;
    visited.push_back(x);
    const std::size_t at = static_cast<std::size_t>(x.instanceId);
    if (at >= visits_.size()) visits_.resize(std::max(at + 1, 2 * visits_.size()));
    ++visits_[at];
  }
  if (visited.size() <= std::min(kLargestPinnedPass, static_cast<std::size_t>(batches_->room()))) {
    Status status = batches_->forEachBatch(
        visited, [&](std::deque<Instance*>& batch) { visitAll(batch, nullptr, 0, visit, soon); },
        PinnedBatches::Direction::kForward);
    for (const InstanceRef& x : visited) visits_[x.instanceId] = 0;
    return status;
  }
  Status status = Status::ok();
  if (covers(narrow_[narrowAt_], visited)) {
    status = readSpill(&narrow_[narrowAt_], visited.size(), visit, soon);
  } else if (covers(whole_, visited)) {
    status = readSpill(&whole_, visited.size(), visit, soon);
  } else {
    status = spillWhole(list, visit, soon);
  }
  for (const InstanceRef& x : visited) visits_[x.instanceId] = 0;
  return status;
}

void RelevantListPasses::visitAll(const std::deque<Instance*>& batch, Status* writing,
                                  std::size_t chunk,
                                  const std::function<void(const InstanceView&)>& visit,
                                  const std::function<void(int)>& soon) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i + SpillFile::kSoon < batch.size())
      announce(batch[i + SpillFile::kSoon]->instanceId, soon);
    const InstanceView view = InstanceView::of(*batch[i]);
    // A name given twice is written once and visited as often as given at its first place, as a
    // spill's single record is.
    if (writing != nullptr && !whole_.appended(view.instanceId) && writing->isOk())
      *writing = whole_.append(view, chunk);
    const int times = timesVisited(view.instanceId);
    if (times == 0) continue;
    visits_[view.instanceId] = 0;
    for (int k = 0; k < times; ++k) visit(view);
  }
}

bool RelevantListPasses::covers(const SpillFile& file, const std::deque<InstanceRef>& visited) {
  return file.isComplete() &&
         std::all_of(visited.begin(), visited.end(),
                     [&](const InstanceRef& x) { return file.holds(x.instanceId); });
}

std::size_t RelevantListPasses::chunkBytes() const {
  const double record = whole_.records() > 0
                            ? static_cast<double>(whole_.bytes()) / whole_.records()
                            : kFirstRecordBytes;
  const double bytes =
      std::clamp(kChunkShare * batches_->room() * record, kSmallestChunk, kLargestChunk);
  return static_cast<std::size_t>(bytes) / 8 * 8;
}

Status RelevantListPasses::makeStaging() {
  if (!staging_.path().empty()) return Status::ok();
  std::string name =
      (directory_.empty() ? std::string() : directory_ + "/") + trainingStagingTemplate(modelName_);
  if (!staging_.createDirectory(&name)) {
    return Status::error("cannot create a staging directory for the relevant list in " +
                         (directory_.empty() ? std::string(".") : directory_) + ": " +
                         std::strerror(errno));
  }
  return Status::ok();
}

Status RelevantListPasses::spillWhole(const std::deque<InstanceRef>& list,
                                      const std::function<void(const InstanceView&)>& visit,
                                      const std::function<void(int)>& soon) {
  Status status = makeStaging();
  if (!status.isOk()) return status;
  const std::size_t chunk = chunkBytes();
  // The narrow spills were drawn from the whole one that is now rewritten.
  narrow_[0].drop();
  narrow_[1].drop();
  status = whole_.start(spillPath("relevant.spill"));
  if (!status.isOk()) return status;
  Status writing = Status::ok();
  status = batches_->forEachBatch(
      list, [&](std::deque<Instance*>& batch) { visitAll(batch, &writing, chunk, visit, soon); },
      PinnedBatches::Direction::kForward);
  if (!status.isOk()) return status;
  if (writing.isOk()) writing = whole_.finish();
  if (!writing.isOk()) {
    whole_.drop();
    return writing;
  }
  written_ += whole_.bytes();
  return Status::ok();
}

Status RelevantListPasses::readSpill(SpillFile* source, std::size_t visited,
                                     const std::function<void(const InstanceView&)>& visit,
                                     const std::function<void(int)>& soon) {
  const std::size_t chunk = chunkBytes();
  SpillFile* target = nullptr;
  if (2 * visited < source->records()) {
    target = &narrow_[source == &narrow_[narrowAt_] ? 1 - narrowAt_ : narrowAt_];
    Status status =
        target->start(spillPath(target == &narrow_[0] ? "narrow.0.spill" : "narrow.1.spill"));
    if (!status.isOk()) return status;
  }
  Status writing = Status::ok();
  Status status = source->forEach(
      chunk,
      [&](const InstanceView& x) {
        const int times = timesVisited(x.instanceId);
        if (times == 0) return;
        if (target != nullptr && writing.isOk()) writing = target->append(x, chunk);
        for (int k = 0; k < times; ++k) visit(x);
      },
      [&](int id) { announce(id, soon); });
  read_ += source->bytes();
  if (!status.isOk()) return status;
  if (target == nullptr) return Status::ok();
  if (writing.isOk()) writing = target->finish();
  if (!writing.isOk()) {
    target->drop();
    return writing;
  }
  written_ += target->bytes();
  if (source != &whole_) source->drop();
  narrowAt_ = static_cast<int>(target - narrow_);
  return Status::ok();
}

}  // namespace forest
