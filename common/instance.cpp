/*
 * Writes instance records in binary and reads them back, either unchecked through the stream
 * operators or checked against the bounds of an index. The checked readers, one over a stream and
 * one over bytes in memory, share one order: the three leading fields are checked first, then the
 * pairs are loaded, then the features are checked, and last they are renumbered. readRecordFile
 * repeats the stream reader over a whole file and turns its outcomes into messages. An instance
 * passed to a checked reader is fit for use only when kRecord comes back, since later failures
 * leave it partly overwritten.
 */
#include "common/instance.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>

#include "common/binary_stream.h"
#include "common/byte_order.h"
#include "common/feature_map.h"

namespace forest {

// REQUIRES x to hold features: an instance that was moved from has none, and the pointer is
// followed unchecked.
std::ostream& operator<<(std::ostream& os, const Instance& x) {
  writeInt32(os, x.instanceId);
  writeInt32(os, x.label);
  return os << *x.features;
}

// Both fields go through locals, so a record that ends inside them leaves x as it was; one that
// ends later has already replaced the identifier and label.
std::istream& operator>>(std::istream& is, Instance& x) {
  int32_t id = 0;
  int32_t label = 0;
  if (!readInt32(is, &id) || !readInt32(is, &label)) return is;
  x.instanceId = id;
  x.label = label;
  if (!x.features) x.features = std::make_unique<simple_sparse_vector>();
  return is >> *x.features;
}

std::ostream& operator<<(std::ostream& os, const instance& x) {
  writeInt32(os, x.label);
  return os << x.features;
}

std::istream& operator>>(std::istream& is, instance& x) {
  int32_t label = 0;
  if (!readInt32(is, &label)) return is;
  x.label = label;
  return is >> x.features;
}

namespace {

// Sets the fault and yields kCorrupt in one expression. The text continues a sentence that
// readRecordFile begins with "corrupt ... record N", hence the leading "has" in the callers.
RecordRead corrupt(std::string* fault, std::string text) {
  *fault = std::move(text);
  return RecordRead::kCorrupt;
}

// The features' check: one comparison per pair while they are in cache, and the squared norm,
// which training needs anyway and which stays cached in the vector.
RecordRead checkFeatures(simple_sparse_vector* features, int featureCount, std::string* fault) {
  const std::vector<IndexValuePair>& pairs = features->pairs();
  for (std::size_t k = 1; k < pairs.size(); ++k) {
    if (pairs[k].index <= pairs[k - 1].index) {
      return corrupt(fault, "has feature index " + std::to_string(pairs[k].index) +
                                " after index " + std::to_string(pairs[k - 1].index) +
                                ": indices must ascend strictly");
    }
  }
  // Strict ascent makes the last index the largest, so this one comparison covers the others. The
  // cast cannot wrap: checkHeader let through a count of at least 0 and at most featureCount, so
  // featureCount is not negative here.
  if (!pairs.empty() && pairs.back().index >= static_cast<uint32_t>(featureCount)) {
    return corrupt(fault, "has feature index " + std::to_string(pairs.back().index) +
                              ", not below the feature count " + std::to_string(featureCount));
  }
  // An infinite or NaN value makes the sum of squares non-finite, so a finite norm clears all the
  // values at once. The loop below runs only on failure, to name the index at fault.
  if (std::isfinite(features->squaredNorm())) return RecordRead::kRecord;
  for (const IndexValuePair& p : pairs) {
    if (!std::isfinite(p.value)) {
      return corrupt(fault,
                     "has a value that is not finite at feature index " + std::to_string(p.index));
    }
  }
  // Reached when each value is finite but the squares overflow: 1e200 squared is 1e400, beyond the
  // range of a double.
  return corrupt(fault, "has values whose squared norm is not finite");
}

// The checks of a record's three leading fields, before any pair is read.
RecordRead checkHeader(int32_t id, int32_t label, int32_t count, const RecordBounds& bounds,
                       std::string* fault) {
  if (id < 0 || id >= bounds.instanceCount) {
    return corrupt(fault, "has instance identifier " + std::to_string(id) +
                              ", outside the index (" + std::to_string(bounds.instanceCount) +
                              " instances)");
  }
  if (bounds.label && label != *bounds.label)
    return corrupt(fault, "has label " + std::to_string(label));
  if (count < 0) return corrupt(fault, "has a negative feature count " + std::to_string(count));
  if (count > bounds.featureCount) {
    return corrupt(fault, "has " + std::to_string(count) +
                              " features, more than the feature count " +
                              std::to_string(bounds.featureCount));
  }
  return RecordRead::kRecord;
}

// The checks of the features once they are read, then the renumbering of the feature map.
RecordRead checkAndRenumber(Instance* x, const RecordBounds& bounds, std::string* fault) {
  // The check comes before the renumbering so that its comparisons and messages use the indices as
  // stored in the file; a corrupt record never reaches the map.
  const RecordRead checked = checkFeatures(x->features.get(), bounds.featureCount, fault);
  uint32_t absent = 0;
  if (checked == RecordRead::kRecord && bounds.featureMap != nullptr &&
      !bounds.featureMap->renumber(x->features.get(), &absent)) {
    return corrupt(fault, "has feature index " + std::to_string(absent) +
                              ", which the index's feature map does not hold");
  }
  return checked;
}

constexpr std::size_t kRecordHeaderBytes = 12;
// A stored pair is a 4-byte index directly followed by an 8-byte value, with no padding, so this
// need not equal sizeof(IndexValuePair).
constexpr std::size_t kPairBytes = 12;

}  // namespace

RecordRead readCheckedRecord(std::istream& is, const RecordBounds& bounds, Instance* x,
                             std::string* fault) {
  // Peeking tells an end between records, which is normal, from an end inside one, which is a
  // truncation.
  if (is.peek() == std::istream::traits_type::eof()) return RecordRead::kEnd;
  int32_t id = 0;
  int32_t label = 0;
  int32_t count = 0;
  if (!readInt32(is, &id) || !readInt32(is, &label) || !readInt32(is, &count))
    return RecordRead::kTruncated;
  const RecordRead header = checkHeader(id, label, count, bounds, fault);
  if (header != RecordRead::kRecord) return header;
  x->instanceId = id;
  x->label = label;
  if (!x->features) x->features = std::make_unique<simple_sparse_vector>();
  if (!readPairs(is, static_cast<std::size_t>(count), *x->features)) return RecordRead::kTruncated;
  return checkAndRenumber(x, bounds, fault);
}

RecordRead parseCheckedRecord(const char* data, std::size_t size, const RecordBounds& bounds,
                              Instance* x, std::size_t* used, std::string* fault) {
  if (size == 0) return RecordRead::kEnd;
  if (size < kRecordHeaderBytes) return RecordRead::kTruncated;
  const int32_t id = loadInt32(data);
  const int32_t label = loadInt32(data + 4);
  const int32_t count = loadInt32(data + 8);
  const RecordRead header = checkHeader(id, label, count, bounds, fault);
  if (header != RecordRead::kRecord) return header;
  const std::size_t n = static_cast<std::size_t>(count);
  // Dividing the room left avoids the overflow that multiplying a large count could cause. With
  // size 40 and count 3, (40 - 12) / 12 is 2, below 3, so the record is truncated; it needs 48
  // bytes.
  if ((size - kRecordHeaderBytes) / kPairBytes < n) return RecordRead::kTruncated;
  x->instanceId = id;
  x->label = label;
  if (!x->features) x->features = std::make_unique<simple_sparse_vector>();
  std::vector<IndexValuePair>& pairs = x->features->mutablePairs();
  // Storage reused for a record of less than half its room gives the room back, as readPairs does.
  if (pairs.capacity() > 2 * n + 2) std::vector<IndexValuePair>().swap(pairs);
  pairs.resize(n);
  const char* in = data + kRecordHeaderBytes;
  for (std::size_t k = 0; k < n; ++k, in += kPairBytes)
    pairs[k] = {loadUint32(in), loadDouble(in + 4)};
  *used = kRecordHeaderBytes + kPairBytes * n;
  // The length is already in *used, so it is set even when the features turn out corrupt;
  // truncation and a bad header return before that.
  return checkAndRenumber(x, bounds, fault);
}

Status readRecordFile(const std::string& path, const std::string& what, const RecordBounds& bounds,
                      int limit, std::deque<Instance*>* out) {
  const std::string named = what + " " + path;
  // A directory or a device opens as a stream too; only a regular file has an end to read to.
  struct stat info {};
  // Done before opening, because opening a FIFO could block. stat follows links, so a link to a
  // regular file is accepted.
  if (stat(path.c_str(), &info) != 0)
    return Status::error("cannot open " + named + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return Status::error(named + " is a directory");
  if (!S_ISREG(info.st_mode)) return Status::error(named + " is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error("cannot open " + named + ": " + std::strerror(errno));

  // Marks where this call's instances begin, so that a failure removes those and keeps what the
  // caller already had.
  const std::size_t before = out->size();
  std::string failure;
  // Cleared so that a read error does not report a reason left over from an earlier call; if it is
  // still 0 then, EIO stands in.
  errno = 0;
  // A limit of 0 reads nothing and succeeds, even on an empty file. When the limit stops the loop,
  // whatever follows in the file goes unchecked.
  for (int record = 1; limit < 0 || record <= limit; ++record) {
    auto x = std::make_unique<Instance>();
    std::string fault;
    const RecordRead read = readCheckedRecord(in, bounds, x.get(), &fault);
    const auto where = [&] { return named + ": record " + std::to_string(record); };
    // Tested first because a read error also comes back as kEnd or kTruncated, and would otherwise
    // pass for a normal end or a damaged file.
    if (in.bad())
      failure = "cannot read " + named + ": " + std::strerror(errno != 0 ? errno : EIO);
    else if (read == RecordRead::kEnd && record == 1)
      failure = named + " holds no instance";
    else if (read == RecordRead::kEnd)
      break;
    else if (read == RecordRead::kTruncated)
      failure = "truncated or corrupt " + where();
    else if (read == RecordRead::kCorrupt)
      failure = "corrupt " + where() + " " + fault;
    else if (record > bounds.instanceCount)
      failure = "corrupt " + where() + ": more records than the index has instances";
    // Identifiers may repeat, so their range alone does not limit the number of records: with 3
    // instances, a fourth record with identifier 0 passes its own checks and is refused by the
    // count. The rejected instance is still held by x and is freed on leaving the loop.
    if (!failure.empty()) break;
    out->push_back(x.release());
  }
  if (failure.empty()) return Status::ok();
  for (std::size_t i = before; i < out->size(); ++i) delete (*out)[i];
  out->resize(before);
  return Status::error(failure);
}

}  // namespace forest
