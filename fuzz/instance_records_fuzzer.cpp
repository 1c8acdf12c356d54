// Binary instance records as the random file, the class files and the shuffler's temporary files
// hold them. Every record read must write back to the bytes it was read from; the index reader
// must take a corrupt random or class file as an error and keep no half-read instance, and every
// instance it keeps must lie within the index (identifier, ascending features below the feature
// count, finite values and squared norm, and the label of a class file).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/record_mutator.h"
#include "fuzz/scratch_file.h"
#include "index/class_file.h"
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

// An index of 1000 instances and 20 features with one tree, whose random file and class file of
// label 1 are replaced by each input.
bool prepareIndex(const ScratchDirectory& d) {
  std::filesystem::create_directories(d.path() + "/tree0");
  std::filesystem::create_directories(d.path() + "/classDir");
  const std::string global =
      "Number_of_Instances: 1000\nNumber_of_features: 20\nNumber_of_trees: 1\n";
  const std::string tree = "Tree_level_width(instanes_per_block): 4\nNumber_of_Instances: 100\n";
  d.write("metainfo.txt", reinterpret_cast<const uint8_t*>(global.data()), global.size());
  d.write("tree0/metainfo.txt", reinterpret_cast<const uint8_t*>(tree.data()), tree.size());
  return true;
}

const ScratchDirectory& index() {
  static const ScratchDirectory directory;
  static const bool prepared = prepareIndex(directory);
  (void)prepared;
  return directory;
}

// An instance the reader kept must meet the bounds of the scratch index.
void checkWithinIndex(const Instance& x) {
  check(x.instanceId >= 0 && x.instanceId < 1000);
  const std::vector<IndexValuePair>& pairs = x.features->pairs();
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    check(pairs[k].index < 20u && std::isfinite(pairs[k].value));
    if (k > 0) check(pairs[k - 1].index < pairs[k].index);
  }
  check(std::isfinite(x.features->squaredNorm()));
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

  index().write("random", data, size);
  index().write("classDir/class1", data, size);
  LRUCache<int, Instance*> cache(1000);
  RandomGenerator random;
  std::unique_ptr<MetricForestIndexReader> reader;
  check(MetricForestIndexReader::open(index().path(), &cache, &random, &reader).isOk());
  std::deque<Instance*> out;
  const Status sampled = reader->queryRandom(50, &out);
  check(sampled.isOk() || out.empty());
  for (Instance* x : out) checkWithinIndex(*x);
  deleteAll(&out);
  const Status labelled = reader->queryByLabel(1, &out);
  check(labelled.isOk() || out.empty());
  for (Instance* x : out) {
    checkWithinIndex(*x);
    check(x->label == 1);
  }
  deleteAll(&out);
  return 0;
}
