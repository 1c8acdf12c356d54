// Every class over one opened index (-l all with -s 0): the classes are the labels of the index's
// instances, and a class trained after others on the same cache and reader is the model it would
// be on its own, so nothing of one class (pins, removals, search order) leaks into the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/random.h"
#include "index/bsp_forest_builder.h"
#include "support/test_support.h"
#include "train/indexed_method.h"
#include "train/one_vs_rest.h"

using namespace forest;

namespace {

using namespace testing_support;

constexpr uint32_t kSeed = 5;

class IndexedOneVsRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(index_);
    BSPForestBuilder builder(dataPath("digits.train"), 500, 10, index_);
    builder.setSeed(kSeed);
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());
    param_.training_file = index_;
    param_.memory = 150;  // a tenth of the instances
    param_.boot_size = 300;
    // Stopped by the iteration limit in mid-search, a class leaves instances removed from the
    // searches, and the first searches of the next class would miss them.
    param_.outer_max_iter = 3;
    param_.checks = 0;
  }

  // Trains label over session and returns the model file's text; checks that the class left
  // nothing pinned.
  std::string train(int label, IndexSession* session, RandomGenerator* random) {
    std::ostringstream out, log;
    TrainedModel trained;
    const Status status = trainClassOnIndex(param_, label, kSeed, session, session->reader.get(),
                                            random, TrainingStreams{out, log}, nullptr, &trained);
    EXPECT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(session->cache->getLockedCount(), 0) << "class " << label;
    EXPECT_EQ(log.str().find("warning"), std::string::npos) << log.str();
    if (!trained.model) return "";
    std::ostringstream text;
    trained.model->write(text);
    return text.str();
  }

  TempDir dir_;
  const std::string index_ = dir_.file("index");
  Param param_;
};

TEST_F(IndexedOneVsRestTest, TheClassesAreTheLabelsOfEveryBlock) {
  RandomGenerator random(kSeed);
  IndexSession session;
  ASSERT_TRUE(openIndexSession(param_, &random, &session).isOk());
  std::vector<int> labels;
  ASSERT_TRUE(classLabels(session.reader.get(), &labels).isOk());
  EXPECT_EQ(labels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The scan went past the cache.
  EXPECT_EQ(session.cache->getSize(), 0);
}

TEST_F(IndexedOneVsRestTest, AClassAfterOthersOnTheSameSessionIsTheClassAlone) {
  // Both sessions list the labels first, as -l all does: the scan decides where every instance
  // is read back from, and so the order of the batches.
  RandomGenerator aloneRandom(kSeed);
  IndexSession alone;
  ASSERT_TRUE(openIndexSession(param_, &aloneRandom, &alone).isOk());
  std::vector<int> labels;
  ASSERT_TRUE(classLabels(alone.reader.get(), &labels).isOk());
  const std::string expected = train(3, &alone, &aloneRandom);
  ASSERT_FALSE(expected.empty());

  // Class 3 again after itself (its own removals would hide what it searches for) and after
  // another class, on one session.
  RandomGenerator sharedRandom(kSeed);
  IndexSession shared;
  ASSERT_TRUE(openIndexSession(param_, &sharedRandom, &shared).isOk());
  ASSERT_TRUE(classLabels(shared.reader.get(), &labels).isOk());
  EXPECT_EQ(train(3, &shared, &sharedRandom), expected);
  EXPECT_EQ(train(3, &shared, &sharedRandom), expected);
  EXPECT_NE(train(8, &shared, &sharedRandom), expected);
  EXPECT_GT(shared.cache->getSize(), 0);  // the next class finds the cache as this one left it
  EXPECT_EQ(train(3, &shared, &sharedRandom), expected);
}

}  // namespace
