#include "train/relevant_list_passes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/random.h"
#include "index/bsp_forest_builder.h"
#include "index/metric_forest_index_reader.h"
#include "support/test_support.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// What a pass showed of one instance.
struct Seen {
  int id;
  int label;
  double squaredNorm;
  std::vector<std::pair<uint32_t, double>> features;
  bool operator==(const Seen& other) const {
    return id == other.id && label == other.label && squaredNorm == other.squaredNorm &&
           features == other.features;
  }
};

// heart_scale.train indexed in trees of 100, width 10, read through a cache of 300: every instance
// fits, so that passes of any room read the same instances.
class RelevantListPassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.file("index"));
    BSPForestBuilder builder(dataPath("heart_scale.train"), 100, 10, dir_.file("index"));
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());
    ASSERT_TRUE(
        MetricForestIndexReader::open(dir_.file("index"), &cache_, &random_, &reader_).isOk());
    // Every instance read once, so that each can be read back.
    ASSERT_TRUE(reader_->scan([&](Instance* x) { list_.push_back(InstanceRef::of(*x)); }).isOk());
    fs::create_directory(dir_.file("out"));
  }

  // One pass of passes over list, visiting the identifiers wanted; what it showed, in order.
  std::vector<Seen> pass(RelevantListPasses* passes, const std::function<bool(int)>& wanted,
                         Status* status) {
    std::vector<Seen> seen;
    *status = passes->pass(list_, wanted, [&](const InstanceView& x) {
      Seen s{x.instanceId, x.label, x.squaredNorm, {}};
      for (const IndexValuePair& p : x.features) s.features.emplace_back(p.index, p.value);
      seen.push_back(s);
    });
    return seen;
  }

  // The staging directories in out.
  int stagingDirectories() const {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.file("out")))
      count += entry.is_directory() ? 1 : 0;
    return count;
  }

  TempDir dir_;
  RandomGenerator random_{1};
  LRUCache<int, Instance*> cache_{300};
  std::unique_ptr<MetricForestIndexReader> reader_;
  std::deque<InstanceRef> list_;
};

TEST_F(RelevantListPassesTest, StreamingTheListVisitsWhatPinningItVisitsInTheSameOrder) {
  ASSERT_EQ(list_.size(), 216u);
  // Names given twice, as the list of imbalanced training gives its positives: visited twice.
  list_.push_back(list_[5]);
  list_.push_back(list_[100]);
  PinnedBatches wide(reader_.get(), &cache_, 250);
  RelevantListPasses pinned(&wide, dir_.file("out"), "model");
  PinnedBatches narrow(reader_.get(), &cache_, 20);
  RelevantListPasses streamed(&narrow, dir_.file("out"), "model");
  Status status = Status::ok();
  // The whole list (written to the spill, then read from it), every third instance (narrowed
  // into a spill of its own), a sixth of them (read from that, narrowed again), and the whole list
  // once more; the last step shrinks to what fits one batch and is pinned.
  const std::vector<std::function<bool(int)>> steps = {
      [](int) { return true; },           [](int) { return true; },
      [](int id) { return id % 3 == 0; }, [](int id) { return id % 6 == 0; },
      [](int) { return true; },           [](int id) { return id % 12 == 0; }};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::vector<Seen> expected = pass(&pinned, steps[k], &status);
    ASSERT_TRUE(status.isOk()) << status.message();
    const std::vector<Seen> seen = pass(&streamed, steps[k], &status);
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_TRUE(seen == expected) << "step " << k;
    EXPECT_GT(seen.size(), 0u);
    if (k == 0) {
      EXPECT_EQ(seen.size(), 218u);
    }
  }
  EXPECT_TRUE(pinned.stagingPath().empty());
  ASSERT_FALSE(streamed.stagingPath().empty());
  EXPECT_EQ(fs::path(streamed.stagingPath()).parent_path(), fs::path(dir_.file("out")));
  // One spill of the whole list; its records are read, not read back from the index, by the passes
  // that follow it.
  EXPECT_GT(streamed.bytesRead(), streamed.bytesWritten() / 2);
  EXPECT_EQ(cache_.getLockedCount(), 0);
}

TEST_F(RelevantListPassesTest, APassOfManyThousandsStreamsEvenWhenOneBatchCouldPinThemAll) {
  // Each instance named 80 times: 17,280 entries, which a batch of this room would pin at once.
  PinnedBatches batches(reader_.get(), &cache_, 20000);
  RelevantListPasses passes(&batches, dir_.file("out"), "model");
  Status status = Status::ok();
  const std::vector<Seen> once = pass(
      &passes, [](int) { return true; }, &status);
  ASSERT_TRUE(status.isOk()) << status.message();
  EXPECT_TRUE(passes.stagingPath().empty());
  const std::deque<InstanceRef> names = list_;
  for (int k = 1; k < 80; ++k) list_.insert(list_.end(), names.begin(), names.end());
  for (int k = 0; k < 2; ++k) {
    const std::vector<Seen> seen = pass(
        &passes, [](int) { return true; }, &status);
    ASSERT_TRUE(status.isOk()) << status.message();
    std::vector<Seen> expected;
    for (const Seen& x : once) expected.insert(expected.end(), 80, x);
    EXPECT_TRUE(seen == expected) << "pass " << k;
  }
  EXPECT_FALSE(passes.stagingPath().empty());
  EXPECT_GT(passes.bytesRead(), 0);
  EXPECT_EQ(cache_.getLockedCount(), 0);
}

TEST_F(RelevantListPassesTest, TheStagingGoesWithThePassesAfterSuccessAndAfterFailure) {
  PinnedBatches batches(reader_.get(), &cache_, 20);
  Status status = Status::ok();
  {
    RelevantListPasses passes(&batches, dir_.file("out"), "model");
    pass(
        &passes, [](int) { return true; }, &status);
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(stagingDirectories(), 1);
  }
  EXPECT_EQ(stagingDirectories(), 0);
  {
    // A spill cut short, or holding another record than it was written with, is an error naming
    // it, and its staging still goes.
    RelevantListPasses passes(&batches, dir_.file("out"), "model");
    pass(
        &passes, [](int) { return true; }, &status);
    ASSERT_TRUE(status.isOk()) << status.message();
    const std::string spill = passes.stagingPath() + "/relevant.spill";
    std::string bytes = readFile(spill);
    bytes[0] ^= 1;  // the first record's identifier
    writeFile(spill, bytes);
    pass(
        &passes, [](int) { return true; }, &status);
    EXPECT_EQ(status.message(),
              "the spill file " + spill + " is corrupt: an unexpected record at byte 0");
    fs::resize_file(spill, bytes.size() - 100);
    pass(
        &passes, [](int) { return true; }, &status);
    EXPECT_FALSE(status.isOk());
    EXPECT_NE(status.message().find(spill), std::string::npos) << status.message();
    EXPECT_EQ(cache_.getLockedCount(), 0);
  }
  EXPECT_EQ(stagingDirectories(), 0);
  {
    // An instance that cannot be read back ends the pass that would spill it.
    RelevantListPasses passes(&batches, dir_.file("out"), "model");
    list_.push_back(InstanceRef{100000, 1});
    pass(
        &passes, [](int) { return true; }, &status);
    EXPECT_FALSE(status.isOk());
    EXPECT_EQ(cache_.getLockedCount(), 0);
  }
  EXPECT_EQ(stagingDirectories(), 0);
}

}  // namespace
