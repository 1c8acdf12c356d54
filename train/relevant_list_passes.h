#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/instance_view.h"
#include "common/staging.h"
#include "common/status.h"
#include "index/index_reader.h"
#include "train/instance_ref.h"
#include "train/pinned_batches.h"

namespace forest {

// Passes over the relevant list one instance at a time, in an order that depends on the list
// alone: where its instances are read back from, ties in the list's order. How a pass gets the
// instances depends on how many it visits, but never what it computes:
// - when the instances it visits fit the room of one batch, they are pinned in the cache as one
//   batch (the passes that follow find them there);
// - otherwise the pass reads the records of the whole list sequentially from a spill file, which
//   holds each instance's identifier, label, squared norm and features in that order, and which
//   is written by the first such pass over a list, as it reads the instances back from the index,
//   and rewritten only when the list has changed since. Reading back a list larger than the cache
//   would otherwise read block files at random on every pass.
// The spill file lies in a private staging directory, made beside the model when the first spill
// is written and removed when the passes go away, and on every exit (see common/staging.h).
class RelevantListPasses {
 public:
  // Borrows reader and batches. The staging directory goes into directory (empty: the working
  // directory) and its name carries modelName.
  RelevantListPasses(IndexReader* reader, PinnedBatches* batches, std::string directory,
                     std::string modelName);
  ~RelevantListPasses();
  RelevantListPasses(const RelevantListPasses&) = delete;
  RelevantListPasses& operator=(const RelevantListPasses&) = delete;

  // One pass over list: calls visit on each entry for which wanted holds of its identifier, in the
  // order above. The view is valid during its call. An error when an instance cannot be read back
  // or the spill file cannot be written or read.
  Status pass(const std::deque<InstanceRef>& list, const std::function<bool(int)>& wanted,
              const std::function<void(const InstanceView&)>& visit);

  // The spill file; empty while none was written.
  const std::string& spillPath() const { return spillPath_; }
  // The bytes of the spill file's records; 0 while none was written.
  std::int64_t spillBytes() const { return spilledBytes; }

 private:
  // Reads the list back batch by batch and writes it to the spill file, visiting as it goes.
  Status spillWhileVisiting(const std::deque<InstanceRef>& list,
                            const std::function<bool(int)>& wanted,
                            const std::function<void(const InstanceView&)>& visit);
  // Reads the spill file from its start, visiting the records wanted.
  Status visitSpilled(const std::function<bool(int)>& wanted,
                      const std::function<void(const InstanceView&)>& visit);
  // The bytes of one chunk of the spill file, read or written at a time (a multiple of 8).
  std::size_t chunkBytes() const;
  // Makes the staging directory and opens the spill file in it, unless that was done already.
  Status openSpill();

  IndexReader* reader;
  PinnedBatches* batches;
  std::string directory;
  std::string modelName;
  StagingPath staging;
  std::string spillPath_;
  int fd = -1;
  // The list as the spill file was written from it (to tell whether it changed), and the
  // identifiers of the records in the file's order (to check what is read back).
  std::vector<int> spilledList;
  std::vector<int> spilledIds;
  std::int64_t spilledBytes = 0;
};

}  // namespace forest
