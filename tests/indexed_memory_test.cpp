// Indexed training holds no instance outside its cache: the heap it uses while training follows
// the cache size (-m), not the number of instances that become relevant. Heap bytes are counted
// by replacing the global allocation functions in this test program.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "common/data_loader.h"
#include "index/bsp_forest_builder.h"
#include "support/test_support.h"
#include "tests/support/in_process_training.h"
#include "train/cross_validation.h"
#include "train/indexed_cross_validation.h"
#include "train/indexed_method.h"

using namespace forest;

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const long long live = liveBytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
// The library's temporary buffers (stable_partition's) take the nothrow form and give back through
// the plain one, so both must come from the same allocation functions.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

using namespace testing_support;

// 1000 instances of 100 dense features (1.6 kB each in memory) with a quarter of the labels
// flipped, so that most of them violate the margin and become relevant; indexed in trees of 250,
// width 10.
class IndexedMemoryTest : public ::testing::Test {
 protected:
  static constexpr int kInstances = 1000;
  static constexpr int kBootstrap = 60;

  static void SetUpTestSuite() {
    dir = new TempDir();
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::ofstream data(dir->file("data"));
    for (int i = 0; i < kInstances; ++i) {
      double x[100];
      double dot = 0;
      for (int j = 0; j < 100; ++j) {
        x[j] = normal(random);
        dot += x[j] * (j % 3 - 1);
      }
      int label = dot > 0 ? 1 : -1;
      if (uniform(random) < 0.25) label = -label;
      data << label;
      for (int j = 0; j < 100; ++j) data << ' ' << j + 1 << ':' << x[j];
      data << '\n';
    }
    data.close();
    std::filesystem::create_directory(dir->file("index"));
    BSPForestBuilder builder(dir->file("data"), 250, 10, dir->file("index"));
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());
  }
  static void TearDownTestSuite() { delete dir; }

  struct Run {
    long long peakBytes;  // above the heap in use when training started
    int largestRelevantList;
    bool trained;
  };

  // Trains from the index with a cache of memory instances.
  static Run train(int memory) {
    Param param;
    param.training_file = dir->file("index");
    param.memory = memory;
    param.boot_size = kBootstrap;
    InProcessTraining training(param, 3);
    TrainedModel result;
    const long long before = liveBytes.load();
    peakBytes = before;
    const Status status = training.run(&result);
    const long long peak = peakBytes.load() - before;
    const std::string err = training.log();
    EXPECT_TRUE(status.isOk()) << status.message();

    int largest = 0;
    static const std::regex kListSize("\\|S\\|=([0-9]+)");
    for (std::sregex_iterator it(err.begin(), err.end(), kListSize), end; it != end; ++it) {
      largest = std::max(largest, std::stoi((*it)[1]));
    }
    return Run{peak, largest, result.model != nullptr && result.iterations > 0};
  }

  // The peak heap of 5-fold cross-validation from the index with a cache of memory instances,
  // above the heap in use when it started; its mean accuracy goes to *accuracy.
  static long long crossValidatePeak(int memory, double* accuracy) {
    Param param;
    param.training_file = dir->file("index");
    param.memory = memory;
    param.boot_size = kBootstrap;
    param.folds = 5;
    std::ostringstream out, log, foldLog;
    const long long before = liveBytes.load();
    peakBytes = before;
    IndexFolds folds;
    {
      RandomGenerator random(3);
      IndexSession session;
      EXPECT_TRUE(openIndexSession(param, &random, &session).isOk());
      EXPECT_TRUE(assignIndexFolds(session.reader.get(), 5, random, &folds).isOk());
    }
    std::vector<std::vector<double>> accuracies;
    const Status status = crossValidateIndex(param, 3, folds, {param.cost},
                                             TrainingStreams{out, log}, foldLog, &accuracies);
    EXPECT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(log.str().find("warning"), std::string::npos) << log.str();
    *accuracy = accuracies.empty() || accuracies[0].empty() ? 0 : mean(accuracies[0]);
    return peakBytes.load() - before;
  }

  static TempDir* dir;
};

TempDir* IndexedMemoryTest::dir = nullptr;

TEST_F(IndexedMemoryTest, PeakHeapFollowsTheCacheNotTheRelevantList) {
  const int memory = 60;
  const Run small = train(memory);
  const Run large = train(4 * memory);
  ASSERT_TRUE(small.trained);
  ASSERT_TRUE(large.trained);
  // The relevant instances outnumber the cache several times over.
  EXPECT_GE(small.largestRelevantList, 5 * memory);

  // What one more entry of the cache costs, features and all: about 1.6 kB of features plus the
  // slack of their vector and the cache's slot. The two runs reach their peaks at slightly
  // different moments of training, so the difference may fall a little short of whole entries;
  // well short would mean the larger cache never filled.
  const double perInstance = static_cast<double>(large.peakBytes - small.peakBytes) / (3 * memory);
  EXPECT_GT(perInstance, 0.9 * 100 * 16) << small.peakBytes << " " << large.peakBytes;
  // The heap holds the cache and the bootstrap sample, plus a few hundred bytes per instance of the
  // index (the readers' bookkeeping, the relevant list, the model), far less than the relevant
  // instances themselves would take.
  EXPECT_LT(small.peakBytes, (memory + kBootstrap) * perInstance + kInstances * 300)
      << small.peakBytes;
  EXPECT_LT(small.peakBytes, small.largestRelevantList * perInstance / 2) << small.peakBytes;
}

TEST_F(IndexedMemoryTest, EveryFoldOfCrossValidationHoldsWhatOneRunHolds) {
  const int memory = 60;
  const Run run = train(memory);
  ASSERT_TRUE(run.trained);
  double accuracy = 0;
  const long long peak = crossValidatePeak(memory, &accuracy);
  // A fold trains as one run does, on four fifths of the index, and reads about a quarter more of
  // the random sample to draw its bootstrap from the instances kept; beside it the run keeps only
  // the fold of every identifier. Folds differ in what training meets, and so in their peaks (by
  // a tenth on this set). A cache and sample kept from fold to fold would add their 120
  // instances, above half the peak of one run.
  EXPECT_LT(peak, 1.35 * run.peakBytes) << run.peakBytes;
  // With a quarter of the labels flipped, the best any model does is three quarters, and -s 1
  // reaches 0.62 to 0.64 in five folds; a fold that trained on nothing would score about a half.
  EXPECT_GT(accuracy, 0.55);
}

}  // namespace
