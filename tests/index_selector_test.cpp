#include "train/index_selector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/linear_svm.h"
#include "solvers/l2l1_svm.h"
#include "tests/hand_made_index.h"
#include "train/base_relevant_list.h"

using namespace forest;

namespace {

using hand_made_index::makeInstance;

// An index that "visits" a scripted list of instances on every search and reports extra visits
// on top, so that the precision of a search is chosen by the test.
class ScriptedReader : public IndexReader {
 public:
  Status queryByLabel(int, std::deque<Instance*>*) override { return Status::ok(); }
  Status queryByNN(Query* query, int, double) override {
    for (Instance* x : visits_) {
      bool remove = false;
      query->queryFunc(x, remove);
    }
    query->visitCount += extraVisits_;
    return searchFault_.empty() ? Status::ok() : Status::error(searchFault_);
  }
  Status queryRandom(int, std::deque<Instance*>*) override { return Status::ok(); }
  int featureSize() override { return 3; }
  int instanceSize() override { return 1000; }
  int indexSize() override { return 1; }
  void cancelShrink() override { ++shrinkResets_; }
  // Every instance lives in the cache for the whole test.
  Status fetch(int instanceId, Instance** out) override {
    *out = cache_->get(instanceId);
    return *out != nullptr ? Status::ok()
                           : Status::error("no instance " + std::to_string(instanceId));
  }
  int64_t homeOf(int instanceId) override { return instanceId; }
  Status scan(const std::function<void(Instance*)>&) override { return Status::ok(); }
  int lock(int) override { return 1; }
  int unlock(int) override { return 1; }
  int treeWidth() override { return 10; }
  int64_t blockBytesRead() override { return 0; }

  LRUCache<int, Instance*>* cache_ = nullptr;
  std::vector<Instance*> visits_;
  int extraVisits_ = 0;
  int shrinkResets_ = 0;
  // The error the search ends with after its visits; none when empty.
  std::string searchFault_;
};

// Weights w = (0, 1, 0); instances of class 1 with one feature at index 1, so the hinge loss of an
// instance of value v is max(0, 1 - v). Threshold 1, stop ratio 0.01, 5 instances wanted.
class IndexSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.weights().setWeight(1, 1.0);
    objective_.setModel(&model_);
    reader_.cache_ = &cache_;
  }
  // A cached instance of value v held by the relevant list.
  Instance* remembered(double v) {
    Instance* x = cachedInstance(v);
    relevant_.addRelevant(InstanceRef::of(*x));
    return x;
  }
  Instance* cachedInstance(double v) {
    const int id = nextId_++;
    return cache_.put(id, std::unique_ptr<Instance>(makeInstance(id, 1, {{1, v}})));
  }
  IndexSelector::Selection select(std::string* err) {
    progress_.str("");
    IndexSelector::Selection result;
    Status status = selector_.select(&objective_, &result);
    *err = progress_.str();
    EXPECT_TRUE(status.isOk()) << status.message();
    return result;
  }
  static InstanceRef ref(const Instance* x) { return InstanceRef::of(*x); }
  // The selector's numbers: 5 instances wanted, threshold 1, stop ratio 0.01, the given share of
  // the list that ends the search, and no hand-over.
  static IndexSelector::Options options(double endingOutlierShare) {
    IndexSelector::Options chosen;
    chosen.selectNum = 5;
    chosen.truncation = 1.0;
    chosen.stopRatio = 0.01;
    chosen.endingOutlierShare = endingOutlierShare;
    return chosen;
  }

  int nextId_ = 0;
  LinearSVM model_{3, 100, 1};
  L2L1SVM objective_{1.0, 1.0, 1.0};
  BaseRelevantList relevant_;
  // Room for the long lists of the test that ends on a share of the list.
  LRUCache<int, Instance*> cache_{70000};
  ScriptedReader reader_;
  // A batch of 4: the removal step reads the relevant list in several batches.
  PinnedBatches batches_{&reader_, &cache_, 4};
  ThdNewQuery query_{1000, 1.0};
  std::ostringstream progress_;
  IndexSelector selector_{&reader_, &batches_, &query_, &relevant_, options(0.01), progress_};
};

TEST_F(IndexSelectorTest, ANormalStepReturnsTheNewInstancesAndARotatingShareOfTheList) {
  for (double v : {0.2, 0.4, 0.6}) remembered(v);
  Instance* a = cachedInstance(0.5);
  Instance* b = cachedInstance(0.7);
  reader_.visits_ = {a, cachedInstance(3.0), b};
  std::string err;
  const IndexSelector::Selection selection = select(&err);
  EXPECT_FALSE(selection.ended);
  const std::deque<InstanceRef>* working = selection.workingSet;
  ASSERT_NE(working, nullptr);
  // 2 found of 3 explored: the 2 new ones, then explored - found = 1 from the list's cursor.
  ASSERT_EQ(working->size(), 3u);
  EXPECT_EQ((*working)[0], ref(a));
  EXPECT_EQ((*working)[1], ref(b));
  EXPECT_EQ(err, "|S|=5\n");
  EXPECT_TRUE(relevant_.inRelevantList(ref(a)));
  EXPECT_EQ(cache_.getLockedCount(), 0);  // the search pins nothing
  EXPECT_EQ(reader_.shrinkResets_, 0);
}

// A search that cannot read the index hands its error on: nothing it found joins the list, and no
// step follows.
TEST_F(IndexSelectorTest, ASearchThatFailsIsAnErrorWithoutAStep) {
  remembered(0.2);
  reader_.visits_ = {cachedInstance(0.5)};
  reader_.searchFault_ = "corrupt block file idx/tree0/r_1: record 1 has label 7";
  IndexSelector::Selection selection;
  const Status status = selector_.select(&objective_, &selection);
  EXPECT_FALSE(status.isOk());
  EXPECT_EQ(status.message(), reader_.searchFault_);
  EXPECT_EQ(selection.workingSet, nullptr);
  EXPECT_FALSE(selection.ended);
  EXPECT_EQ(relevant_.size(), 1);
  EXPECT_EQ(progress_.str(), "");
  EXPECT_EQ(reader_.shrinkResets_, 0);
}

TEST_F(IndexSelectorTest, PrecisionEqualToTheStopRatioRemovesOutliersAndFewerThanTenEndTraining) {
  for (int i = 0; i < 9; ++i) remembered(-1.5);  // identifiers 0-8, loss 2.5: outliers
  Instance* active = remembered(0.5);            // 9
  Instance* far = remembered(2.0);               // 10, loss 0: stays, not active
  reader_.visits_ = {cachedInstance(0.5)};       // 11, found by the search
  reader_.extraVisits_ = 99;                     // 1 found of 100 explored: precision 0.01
  std::string err;
  const IndexSelector::Selection selection = select(&err);
  EXPECT_TRUE(selection.ended);
  EXPECT_EQ(selection.workingSet, nullptr);
  EXPECT_EQ(err, "|ret|=1, |exp|=100\nremoved outliers=9, |S|=12, |SV|=2\n");
  EXPECT_EQ(reader_.shrinkResets_, 1);
  // Three batches of 4: the list was stepped as it was split, and the few outliers are withdrawn
  // all the same.
  EXPECT_EQ(relevant_.size(), 3);
  EXPECT_GT(model_.getAlpha(active), 0.0);
  EXPECT_EQ(model_.getAlpha(far), 0.0);
  EXPECT_EQ(cache_.getLockedCount(), 0);
  EXPECT_EQ(selector_.getScale(), 1.0);
}

TEST_F(IndexSelectorTest, TheSplitJudgesEveryBatchUnderTheWeightsTheStepBeganWith) {
  for (int i = 0; i < 4; ++i) remembered(0.1);  // batch 1: loss 0.9, their steps raise w
  for (int i = 0; i < 4; ++i) remembered(2.0);  // batch 2: loss 0
  // Batch 3: loss 1.8 under w = (0, 1, 0), but beyond the truncation point (2) under the weights
  // the first batch's steps left.
  Instance* late = remembered(-0.8);
  reader_.visits_ = {};
  reader_.extraVisits_ = 50;
  std::string err;
  select(&err);
  EXPECT_EQ(err, "|ret|=0, |exp|=50\nremoved outliers=0, |S|=9, |SV|=5\n");
  EXPECT_TRUE(relevant_.inRelevantList(ref(late)));
  // The first batch's alphas went to C (w_1 = 1.4 when the third batch came), and the late
  // instance was stepped as one that stays.
  EXPECT_EQ(model_.getAlpha(0), 1.0);
  EXPECT_GT(model_.getAlpha(late), 0.0);
}

TEST_F(IndexSelectorTest, AListOfAtMostTwoBatchesIsJudgedWholeAndAnEndingStepLeavesItAlone) {
  std::vector<Instance*> outliers;
  for (int i = 0; i < 3; ++i) outliers.push_back(remembered(-1.5));
  for (Instance* x : outliers) model_.updateAlpha(x, 0.5);
  model_.weights().setWeight(1, 1.0);  // restore w = (0, 1, 0)
  remembered(0.5);
  reader_.visits_ = {};
  reader_.extraVisits_ = 50;  // nothing found: the list stays at 4, one batch
  std::string err;
  const IndexSelector::Selection selection = select(&err);
  EXPECT_TRUE(selection.ended);
  EXPECT_EQ(err, "|ret|=0, |exp|=50\nremoved outliers=3, |S|=4, |SV|=1\n");
  EXPECT_EQ(relevant_.size(), 4);
  for (Instance* x : outliers) EXPECT_EQ(model_.getAlpha(x), 0.5);
  EXPECT_DOUBLE_EQ(model_.weights().weight(1), 1.0);
  EXPECT_EQ(cache_.getLockedCount(), 0);
}

TEST_F(IndexSelectorTest, TenOutliersAreRemovedFromListAndModelBatchByBatch) {
  std::vector<Instance*> outliers;
  for (int i = 0; i < 9; ++i) outliers.push_back(remembered(-1.5));
  outliers.push_back(remembered(-1.0));  // loss exactly 1 + truncation: an outlier too
  for (Instance* x : outliers) model_.updateAlpha(x, 0.5);
  model_.weights().setWeight(1, 1.0);  // the alphas moved the weights; restore w = (0, 1, 0)
  Instance* stays = remembered(0.5);
  reader_.visits_ = {};
  reader_.extraVisits_ = 50;
  std::string err;
  const IndexSelector::Selection selection = select(&err);
  EXPECT_FALSE(selection.ended);
  EXPECT_EQ(selection.workingSet, nullptr);  // the step optimised the list itself
  EXPECT_EQ(err, "|ret|=0, |exp|=50\nremoved outliers=10, |S|=11, |SV|=1\n");
  EXPECT_EQ(relevant_.size(), 1);
  EXPECT_TRUE(relevant_.inRelevantList(ref(stays)));
  for (Instance* x : outliers) EXPECT_EQ(model_.getAlpha(x), 0.0);
  EXPECT_EQ(cache_.getLockedCount(), 0);  // every batch was unpinned
  EXPECT_LE(batches_.peakPinned(), 4);
  EXPECT_DOUBLE_EQ(selector_.getScale(), 0.1);
}

TEST_F(IndexSelectorTest, FewerOutliersThanTheGivenShareOfALongListEndTheSearch) {
  // 20,000 instances beyond the margin but for the given outliers: 1% of the list is 200. A share
  // of 0 leaves the rule of 10 alone.
  struct Case {
    double share;
    int outliers;
    bool ends;
  };
  for (const Case& c : {Case{0.01, 199, true}, Case{0.01, 200, false}, Case{0.0, 199, false}}) {
    SCOPED_TRACE(std::to_string(c.share) + " " + std::to_string(c.outliers));
    std::deque<InstanceRef> none;
    relevant_.reset(none);
    for (int i = 0; i < 20000 - c.outliers; ++i) remembered(2.0);
    for (int i = 0; i < c.outliers; ++i) remembered(-1.5);
    reader_.visits_ = {};
    reader_.extraVisits_ = 50;
    IndexSelector shared{&reader_, &batches_, &query_, &relevant_, options(c.share), progress_};
    progress_.str("");
    IndexSelector::Selection selection;
    ASSERT_TRUE(shared.select(&objective_, &selection).isOk());
    EXPECT_EQ(selection.ended, c.ends);
    EXPECT_EQ(progress_.str(), "|ret|=0, |exp|=50\nremoved outliers=" + std::to_string(c.outliers) +
                                   ", |S|=20000, |SV|=0\n");
  }
}

TEST_F(IndexSelectorTest, TheSnapshotOfTheFirstCallDecidesWhatLaterSearchesCountAsOutliers) {
  reader_.visits_ = {cachedInstance(0.5)};
  std::string err;
  ASSERT_NE(select(&err).workingSet, nullptr);

  // Weights now -1: y (v = 2) has current loss 3, an outlier of the current model, but loss 0
  // under the first call's snapshot (w = 1), which is what the search consults.
  model_.weights().setWeight(1, -1.0);
  Instance* y = cachedInstance(2.0);
  reader_.visits_ = {y};
  ASSERT_NE(select(&err).workingSet, nullptr);
  EXPECT_TRUE(relevant_.inRelevantList(ref(y)));
}

}  // namespace
