#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/instance_view.h"
#include "common/staging.h"
#include "common/status.h"
#include "train/instance_ref.h"
#include "train/pinned_batches.h"
#include "train/spill_file.h"

namespace forest {

// Passes over the relevant list one instance at a time, in an order that depends on the list
// alone: where its instances are read back from (PinnedBatches), a name given twice visited twice
// in a row at its first place; the order of a list is that of any longer list that holds it,
// filtered.
// How a pass gets the instances depends on how many it visits, but never what it computes:
// - when the instances it visits fit the room of one batch, and are at most 16,384, they are
//   pinned in the cache as one batch (the passes that follow find them there);
// - otherwise the pass reads their records sequentially from a spill file (SpillFile) in that
//   order. Reading back a list larger than the cache would read block files at random on every
//   pass. The whole spill holds every instance of the list; it is written by a pass that reads the
//   list back from the index, and rewritten only when the list gains an instance it does not hold
//   (a list that loses some skips their records). When a pass visits less than half the records
//   of the file it reads, it writes those it visits to a narrow spill, which the following passes
//   read while what they visit lies within it: shrinking carries across the sweeps.
// The spill files lie in a private staging directory, made beside the model when the first spill
// is written and removed when the passes go away, and on every exit (see common/staging.h).
class RelevantListPasses {
 public:
  // Borrows batches. The staging directory goes into directory (empty: the working directory) and
  // its name carries modelName.
  RelevantListPasses(PinnedBatches* batches, std::string directory, std::string modelName);
  RelevantListPasses(const RelevantListPasses&) = delete;
  RelevantListPasses& operator=(const RelevantListPasses&) = delete;

  // One pass over list: calls visit on each entry for which wanted holds of its identifier, in the
  // order above. The view is valid during its call. soon (when given) hears of identifiers a few
  // entries before they are visited (maybe not at all), for the caller to ask the processor for
  // what it keeps by identifier: the order of the index is at random in the identifiers. An error
  // when an instance cannot be read back or a spill file cannot be written or read.
  Status pass(const std::deque<InstanceRef>& list, const std::function<bool(int)>& wanted,
              const std::function<void(const InstanceView&)>& visit,
              const std::function<void(int)>& soon = nullptr);

  // The staging directory; empty while no spill was written.
  const std::string& stagingPath() const { return staging_.path(); }
  // The bytes read from spill files and written to them so far.
  std::int64_t bytesRead() const { return read_; }
  std::int64_t bytesWritten() const { return written_; }

 private:
  // Visits each instance of batch named in visits (as often as named, once), appending each to the
  // whole spill first when writing is given (an instance once).
  void visitAll(const std::deque<Instance*>& batch, Status* writing, std::size_t chunk,
                const std::function<void(const InstanceView&)>& visit,
                const std::function<void(int)>& soon);
  // Reads list back batch by batch into the whole spill, visiting the entries named in visits.
  Status spillWhole(const std::deque<InstanceRef>& list,
                    const std::function<void(const InstanceView&)>& visit,
                    const std::function<void(int)>& soon);
  // Asks the processor for id's visit count, and tells soon (when given) of id.
  void announce(int id, const std::function<void(int)>& soon) const {
    if (static_cast<std::size_t>(id) < visits_.size()) __builtin_prefetch(&visits_[id]);
    if (soon) soon(id);
  }
  // Reads source, visiting the entries named in visits; narrows into the other narrow spill when
  // they are less than half of source's records.
  Status readSpill(SpillFile* source, std::size_t visited,
                   const std::function<void(const InstanceView&)>& visit,
                   const std::function<void(int)>& soon);
  // Whether file holds every entry of visited.
  static bool covers(const SpillFile& file, const std::deque<InstanceRef>& visited);
  // The bytes of one chunk of a spill, read or written at a time (a multiple of 8).
  std::size_t chunkBytes() const;
  // Makes the staging directory, unless that was done already.
  Status makeStaging();
  int timesVisited(int id) const {
    return static_cast<std::size_t>(id) < visits_.size() ? visits_[id] : 0;
  }
  std::string spillPath(const char* name) const { return staging_.path() + "/" + name; }

  PinnedBatches* batches_;
  std::string directory_;
  std::string modelName_;
  StagingPath staging_;
  SpillFile whole_;
  SpillFile narrow_[2];
  int narrowAt_ = 0;  // the narrow spill that passes read; the other is written from it
  // How often each identifier is visited by the current pass; zero between passes.
  std::vector<std::uint16_t> visits_;
  std::int64_t read_ = 0;
  std::int64_t written_ = 0;
};

}  // namespace forest
