#include "train/indexed_training.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "common/data_loader.h"
#include "common/random.h"
#include "index/bsp_forest_builder.h"
#include "index/metric_forest_index_reader.h"
#include "model/linear_svm.h"
#include "solvers/coordinate_descent.h"
#include "solvers/l2l1_svm.h"
#include "support/test_support.h"
#include "train/base_relevant_list.h"

using namespace forest;

namespace {

using namespace testing_support;

// heart_scale.train indexed in trees of 100, width 10, and the objects of indexed training over it
// with a cache of 40 (room for 25 pinned instances beside one block read).
class IndexedTrainingLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.file("index"));
    BSPForestBuilder builder(dataPath("heart_scale.train"), 100, 10, dir_.file("index"));
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());
    ASSERT_TRUE(
        MetricForestIndexReader::open(dir_.file("index"), &cache_, &random_, &reader_).isOk());
    model_ = std::make_unique<LinearSVM>(reader_->featureSize(), 100, 1);
    objective_.setModel(model_.get());
    batches_ = std::make_unique<PinnedBatches>(reader_.get(), &cache_, 25);
    passes_ = std::make_unique<RelevantListPasses>(batches_.get(), dir_.path(), "model");
    IndexSelector::Options searching;
    searching.selectNum = 20;
    searching.truncation = 1.0;
    searching.stopRatio = 0.01;
    searching.endingOutlierShare = 0.01;
    searching.handOverPrecision = 0.05;
    selector_ = std::make_unique<IndexSelector>(reader_.get(), batches_.get(), &query_, &relevant_,
                                                searching, searchLog_);
  }
  // Runs the loop with at most checks whole-data checks; returns the iterations, the log and why
  // training stopped early (empty when it did not).
  int train(int checks, std::string* log, std::string* stoppedBy = nullptr) {
    IndexedTraining training(reader_.get(), &cache_, selector_.get(), batches_.get(), passes_.get(),
                             &relevant_, &objective_, &optimizer_, nullptr,
                             IndexedTraining::Limits{1000, checks, 1.0, 0.1, std::nullopt},
                             logStream_);
    const int iterations = training.run();
    *log = logStream_.str();
    if (stoppedBy != nullptr) *stoppedBy = training.stoppedEarlyBy();
    return iterations;
  }

  TempDir dir_;
  RandomGenerator random_{1};
  std::ostringstream solverLog_;
  std::ostringstream searchLog_;
  LRUCache<int, Instance*> cache_{40};
  std::unique_ptr<MetricForestIndexReader> reader_;
  std::unique_ptr<LinearSVM> model_;
  L2L1SVM objective_{1.0, 1.0, 1.0};
  CoordinateDescent optimizer_{&objective_, {1000, 0.1}, random_, solverLog_};
  BaseRelevantList relevant_;
  ThdNewQuery query_{100, 1.0};
  std::unique_ptr<PinnedBatches> batches_;
  std::unique_ptr<RelevantListPasses> passes_;
  std::unique_ptr<IndexSelector> selector_;
  std::ostringstream logStream_;
};

TEST_F(IndexedTrainingLoopTest,
       TrainsPastTheCacheAndEndsWithACheckThatFindsNoMoreThanTheToleranceOrNoChange) {
  std::string log;
  std::string stoppedBy = "not run";
  EXPECT_GT(train(10, &log, &stoppedBy), 0);
  EXPECT_EQ(stoppedBy, "");
  EXPECT_NE(log.find("check 1: 216 instances, "), std::string::npos) << log;
  // Fewer than 1000 instances: the tolerance is 0, so the last check found no violator at all, or
  // the objective stopped moving, or the checks ran out.
  EXPECT_TRUE(log.find(" 0 violators, ") != std::string::npos ||
              log.find(": the objective moved by less than 0.5% since the check before\n") !=
                  std::string::npos ||
              log.find("check 10: ") != std::string::npos)
      << log;
  EXPECT_GT(relevant_.size(), 25);  // more than one batch
  EXPECT_EQ(cache_.getLockedCount(), 0);
  EXPECT_LE(batches_->peakPinned(), 25);
  EXPECT_GT(model_->alphaSize(), 0);
}

TEST_F(IndexedTrainingLoopTest, EndsWithTheWholeRelevantListSolvedToTheTolerance) {
  std::string log;
  train(10, &log);
  ASSERT_GT(relevant_.size(), 25) << log;  // the sweeps read the list back in several batches
  // The optimality test of dual coordinate descent over the whole list, under the final model: the
  // projected gradients span little more than the tolerance (0.1), which the sweeps measured as
  // each batch began. Block minimisation that never converged left gaps of 1 and more.
  std::deque<InstanceRef> all;
  relevant_.getAll(&all);
  double PGmax = -1e300;
  double PGmin = 1e300;
  for (const InstanceRef& ref : all) {
    Instance* x = nullptr;
    ASSERT_TRUE(reader_->fetch(ref.instanceId, &x).isOk());
    const double PG = objective_.projectedDualGradient(x);
    PGmax = std::max(PGmax, PG);
    PGmin = std::min(PGmin, PG);
  }
  EXPECT_LE(PGmax - PGmin, 0.15) << log;
}

// The reason goes to the caller, which reports it whatever the log is: a stop forced by an error
// is no line of the log, which -q discards.
TEST_F(IndexedTrainingLoopTest,
       AnInstanceThatCannotBeReadBackStopsTrainingAndKeepsTheModelWithTheReason) {
  relevant_.addRelevant(InstanceRef{150, 1});  // in the index, but never met by the reader
  std::string log;
  std::string stoppedBy;
  EXPECT_GE(train(3, &log, &stoppedBy), 1);  // the run returns, with the iterations it made
  EXPECT_EQ(stoppedBy, "instance 150 of the index " + dir_.file("index") +
                           " was never read, so it cannot be read back");
  EXPECT_EQ(log.find("stopped"), std::string::npos) << log;
  EXPECT_EQ(cache_.getLockedCount(), 0);
}

}  // namespace
