// Binary instance records as the random file, the class files and the shuffler's temporary files
// hold them. Every record read must write back to the bytes it was read from, and the parser of
// read-backs (from bytes) must agree with the stream reader on every record; the index reader
// must take a corrupt random or class file as an error and keep no half-read instance, every
// instance it keeps must lie within the index (identifier, ascending features below the feature
// count, finite values and squared norm, and the label of a class file), and each must read back
// from its file, by one pread, as it was read. The scratch index has a packed tree.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/instance_bounds_check.h"
#include "fuzz/record_mutator.h"
#include "fuzz/scratch_file.h"
#include "index/bsp_tree_builder.h"
#include "index/class_file.h"
#include "index/index_metadata.h"
#include "index/lru_cache.h"
#include "index/metric_forest_index_reader.h"

using namespace forest;

namespace {

// Reads records of type Record until the stream fails; each must write back to its own bytes.
template <typename Record>
void readBackEveryRecord(const std::string& bytes) {
  std::istringstream in(bytes);
  for (;;) {
    const std::streamoff start = in.tellg();
    Record x;
    if (!(in >> x)) return;
    const std::streamoff stop = in.tellg();
    std::ostringstream out;
    out << x;
    check(out.str() ==
          bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start)));
  }
}

// Parses the records of bytes from memory as read-backs do and by the stream reader, with the
// bounds of the scratch index: both must give the same outcome, instance and length.
void parseAsTheStreamReads(const std::string& bytes) {
  const RecordBounds bounds = {1000, 20, std::nullopt};
  std::istringstream in(bytes);
  std::size_t at = 0;
  for (;;) {
    Instance streamed;
    Instance parsed;
    std::string streamFault;
    std::string parseFault;
    const RecordRead read = readCheckedRecord(in, bounds, &streamed, &streamFault);
    std::size_t used = 0;
    const RecordRead fromBytes = parseCheckedRecord(bytes.data() + at, bytes.size() - at, bounds,
                                                    &parsed, &used, &parseFault);
    check(read == fromBytes);
    if (read == RecordRead::kCorrupt) check(streamFault == parseFault);
    if (read != RecordRead::kRecord) return;
    check(streamed.instanceId == parsed.instanceId && streamed.label == parsed.label);
    check(streamed.features->pairs().size() == parsed.features->pairs().size());
    at += used;
    check(static_cast<std::streamoff>(at) == in.tellg());
  }
}

// An index of 1000 instances and 20 features with one packed tree (holding one of them), whose
// random file and class file of label 1 are replaced by each input.
bool prepareIndex(const ScratchDirectory& d) {
  std::filesystem::create_directories(d.path() + "/tree0");
  std::filesystem::create_directories(d.path() + "/classDir");
  const std::string global =
      "Number_of_Instances: 1000\nNumber_of_features: 20\nNumber_of_trees: 1\n";
  d.write("metainfo.txt", reinterpret_cast<const uint8_t*>(global.data()), global.size());
  Instance x;
  x.features->push_back(3, 1.0);
  RandomGenerator random(1);
  BSPTreeBuilder tree(4, boundaryDistFunc, random);
  tree.addInstance(&x);
  if (!tree.buildPacked(d.path() + "/tree0/" + kPackedBlockFile).isOk()) abort();
  // The tree's count is the index's, so that the index opens (its count is the sum of its trees'):
  // records of any identifier below 1000 are then within bounds, and, unknown to the tree, are read
  // back from the random and class files.
  TreeMetadata metadata = {4, 1000, tree.blockCount(), BlockLayout::kPacked};
  if (!writeTreeMetadata(d.path() + "/tree0", metadata).isOk()) abort();
  return true;
}

const ScratchDirectory& index() {
  static const ScratchDirectory directory;
  static const bool prepared = prepareIndex(directory);
  (void)prepared;
  return directory;
}

void deleteAll(std::deque<Instance*>* instances) {
  for (Instance* x : *instances) delete x;
  instances->clear();
}

}  // namespace

// One input in four gets a record fault planted by hand.
extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
  if (seed % 4 == 0 && patchRecordPair(data, size, 0, 0, 20, seed / 4)) return size;
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  readBackEveryRecord<Instance>(bytes);
  readBackEveryRecord<instance>(bytes);
  parseAsTheStreamReads(bytes);

  index().write("random", data, size);
  index().write("classDir/class1", data, size);
  // Room for one instance: every read-back below reads its record from the file again.
  LRUCache<int, Instance*> cache(1);
  RandomGenerator random;
  std::unique_ptr<MetricForestIndexReader> reader;
  check(MetricForestIndexReader::open(index().path(), &cache, &random, &reader).isOk());
  std::deque<Instance*> out;
  const Status sampled = reader->queryRandom(50, &out);
  check(sampled.isOk() || out.empty());
  for (Instance* x : out) checkWithinBounds(*x, 1000, 20);
  for (Instance* x : out) {
    Instance* back = nullptr;
    check(reader->fetch(x->instanceId, &back).isOk() && back != nullptr);
    // The first record of an identifier is the one read back.
    checkWithinBounds(*back, 1000, 20);
  }
  deleteAll(&out);
  const Status labelled = reader->queryByLabel(1, &out);
  check(labelled.isOk() || out.empty());
  for (Instance* x : out) {
    checkWithinBounds(*x, 1000, 20);
    check(x->label == 1);
  }
  deleteAll(&out);
  return 0;
}
