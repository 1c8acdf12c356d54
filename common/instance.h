#pragma once

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "common/sparse_vector.h"
#include "common/status.h"

namespace forest {

// One labelled example. Handed around by pointer; whoever holds it (named by each caller) deletes
// it, which deletes its features.
struct Instance {
  Instance() : features(std::make_unique<simple_sparse_vector>()) {}
  Instance(int id, int label_, std::unique_ptr<simple_sparse_vector> f)
      : instanceId(id), label(label_), features(std::move(f)) {}
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  // Moving hands the features over (the cache fills its entries so); the source is left without.
  Instance(Instance&&) = default;
  Instance& operator=(Instance&&) = default;

  int instanceId = 0;
  int label = 0;
  std::unique_ptr<simple_sparse_vector> features;
};

// Instances that a reader handed out, owned by the holder of this container: deleted when it is
// cleared and when it goes. C is a sequence of Instance* (std::vector, std::deque).
template <typename C>
class OwnedInstances {
 public:
  OwnedInstances() = default;
  ~OwnedInstances() { clear(); }
  OwnedInstances(const OwnedInstances&) = delete;
  OwnedInstances& operator=(const OwnedInstances&) = delete;

  C& items() { return items_; }
  const C& items() const { return items_; }
  // Deletes every instance held and empties the container.
  void clear() {
    for (Instance* x : items_) delete x;
    items_.clear();
  }

 private:
  C items_;
};

// The lighter record of the shuffler: no identifier, features held by value.
struct instance {
  int label = 0;
  simple_sparse_vector features;
};

// Binary instance record: int32 instanceId, int32 label, then the feature block of
// simple_sparse_vector. Reading replaces the instance's fields; a truncated or corrupt record sets
// failbit on the stream.
std::ostream& operator<<(std::ostream& os, const Instance& x);
std::istream& operator>>(std::istream& is, Instance& x);
// The same without the identifier.
std::ostream& operator<<(std::ostream& os, const instance& x);
std::istream& operator>>(std::istream& is, instance& x);

class FeatureMap;

// What every record of an index file holds to, as forestGrow writes them: an identifier in
// [0, instanceCount), at most featureCount features whose indices ascend strictly below
// featureCount, finite values whose squared norm is finite too, and label when one is required.
// With a feature map (borrowed), every index must be in it too, and the record is read renumbered
// to the map's dense indices.
struct RecordBounds {
  int instanceCount = 0;
  int featureCount = 0;
  std::optional<int> label;
  const FeatureMap* featureMap = nullptr;
};

// The outcome of reading one record checked against its bounds.
enum class RecordRead { kRecord, kEnd, kTruncated, kCorrupt };

// Reads the next binary instance record of is into x and checks it as it is read: kEnd when the
// stream ends (or fails) before the record's first byte, kTruncated when it ends or fails inside
// it, kCorrupt with *fault set ("has label -1") when a field breaks a bound. A feature count above
// the bound is refused before any pair is read, so memory is bounded by the metadata too.
RecordRead readCheckedRecord(std::istream& is, const RecordBounds& bounds, Instance* x,
                             std::string* fault);
// The same from the bytes [data, data + size), with no stream: the record at their front is parsed
// into x (its feature storage reused) and *used receives its length in bytes. kEnd when size is 0;
// kTruncated when the bytes end inside the record.
RecordRead parseCheckedRecord(const char* data, std::size_t size, const RecordBounds& bounds,
                              Instance* x, std::size_t* used, std::string* fault);

// Reads the records of the index file at path, called what ("random file", "class file") in
// messages, each checked as it is read, and appends them to out, which takes them over: the first
// limit records, or all when limit < 0. A path that is no regular file, a read error, a file
// without records, a truncated record, a record that breaks a bound or more records than the index
// has instances is an error naming the file (and the record, counted from 1); out is then as
// before.
Status readRecordFile(const std::string& path, const std::string& what, const RecordBounds& bounds,
                      int limit, std::deque<Instance*>* out);

}  // namespace forest
