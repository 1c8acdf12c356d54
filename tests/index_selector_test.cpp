#include "train/index_selector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "index/bsp_forest_builder.h"
#include "index/metric_forest_index_reader.h"
#include "model/linear_svm.h"
#include "solvers/coordinate_descent.h"
#include "solvers/l2l1_svm.h"
#include "tests/hand_made_index.h"
#include "tests/support/test_support.h"
#include "train/base_relevant_list.h"
#include "train/ramp_loss_optimizer.h"

namespace {

using hand_made_index::makeInstance;

// An index that "visits" a scripted list of instances on every search and reports extra visits
// on top, so that the precision of a search is chosen by the test.
class ScriptedReader : public IndexReader {
 public:
  Status queryByLabel(int, std::deque<Instance*>*) override { return Status::ok(); }
  void queryByNN(Query* query, int, double) override {
    for (Instance* x : visits) {
      bool remove = false;
      query->queryFunc(x, remove);
    }
    query->visitCount += extraVisits;
  }
  void queryByNN_init(Query*, int, double) override {}
  bool queryByNN_inc() override { return true; }
  Status queryRandom(int, std::deque<Instance*>*) override { return Status::ok(); }
  int featureSize() override { return 3; }
  int instanceSize() override { return 1000; }
  int indexSize() override { return 1; }
  void cancelShrink() override { ++shrinkResets; }
  int lock(int) override { return 1; }
  int unlock(int) override { return 1; }
  int treeWidth() override { return 10; }
  int64_t blockBytesRead() override { return 0; }

  std::vector<Instance*> visits;
  int extraVisits = 0;
  int shrinkResets = 0;
};

// Weights w = (0, 1, 0); instances of class 1 with one feature at index 1, so the hinge loss of an
// instance of value v is max(0, 1 - v). Threshold 1, stop ratio 0.01, 5 instances wanted.
class IndexSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.weights().setWeight(1, 1.0);
    objective.setModel(&model);
  }
  // A pinned cached instance of value v held by the relevant list, as the search leaves them.
  Instance* remembered(double v) {
    Instance* x = cachedInstance(v);
    cache.lock(x->instanceId);
    relevant.addRelv(x);
    return x;
  }
  Instance* cachedInstance(double v) {
    Instance* x = makeInstance(nextId, 1, {{1, v}});
    cache.put(nextId++, x);
    return x;
  }
  std::deque<Instance*>* select(std::string* err) {
    progress.str("");
    std::deque<Instance*>* result = selector.select(&objective);
    *err = progress.str();
    return result;
  }

  int nextId = 0;
  LinearSVM model{3, 100, 1};
  L2L1SVM objective{1.0, 1.0, 1.0};
  BaseRelevantList relevant;
  LRUCache<int, Instance*> cache{1000};
  ScriptedReader reader;
  ThdNewQuery query{&cache, 1000, 1.0};
  std::ostringstream progress;
  IndexSelector selector{&reader, 5, 1.0, 0.01, &query, &relevant, progress};
};

TEST_F(IndexSelectorTest, ANormalStepReturnsTheNewInstancesAndARotatingShareOfTheList) {
  for (double v : {0.2, 0.4, 0.6}) remembered(v);
  Instance* a = cachedInstance(0.5);
  Instance* b = cachedInstance(0.7);
  reader.visits = {a, cachedInstance(3.0), b};
  std::string err;
  std::deque<Instance*>* working = select(&err);
  ASSERT_NE(working, nullptr);
  // 2 found of 3 explored: the 2 new ones, then explored - found = 1 from the list's cursor.
  ASSERT_EQ(working->size(), 3u);
  EXPECT_EQ((*working)[0], a);
  EXPECT_EQ((*working)[1], b);
  EXPECT_EQ(err, "|S|=5\n");
  EXPECT_TRUE(relevant.inRelvList(a));
  EXPECT_TRUE(cache.isLocked(a->instanceId));
  EXPECT_EQ(reader.shrinkResets, 0);
}

TEST_F(IndexSelectorTest, PrecisionEqualToTheStopRatioRemovesOutliersAndFewerThanTenEndTraining) {
  for (int i = 0; i < 9; ++i) remembered(-1.5);  // loss 2.5: outliers
  remembered(0.5);                               // active
  remembered(2.0);                               // loss 0: stays, not active
  reader.visits = {cachedInstance(0.5)};
  reader.extraVisits = 99;  // 1 found of 100 explored: precision 0.01
  std::string err;
  EXPECT_EQ(select(&err), nullptr);
  EXPECT_EQ(err, "|ret|=1, |exp|=100\nremoved outliers=9, |S|=12, |SV|=2\n");
  EXPECT_EQ(reader.shrinkResets, 1);
  EXPECT_EQ(relevant.size(), 12);  // nothing dropped
  EXPECT_EQ(selector.getScale(), 1.0);
}

TEST_F(IndexSelectorTest, TenOutliersAreRemovedFromListAndModelAndUnpinned) {
  std::vector<Instance*> outliers;
  for (int i = 0; i < 9; ++i) outliers.push_back(remembered(-1.5));
  outliers.push_back(remembered(-1.0));  // loss exactly 1 + thd: an outlier too
  for (Instance* x : outliers) model.updateAlpha(x, 0.5);
  model.weights().setWeight(1, 1.0);  // the alphas moved the weights; restore w = (0, 1, 0)
  Instance* stays = remembered(0.5);
  reader.visits = {};
  reader.extraVisits = 50;
  std::string err;
  std::deque<Instance*>* working = select(&err);
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(err, "|ret|=0, |exp|=50\nremoved outliers=10, |S|=11, |SV|=1\n");
  EXPECT_EQ(relevant.size(), 1);
  ASSERT_EQ(working->size(), 1u);
  EXPECT_EQ(working->front(), stays);
  for (Instance* x : outliers) {
    EXPECT_EQ(model.getAlpha(x), 0.0);
    EXPECT_FALSE(cache.isLocked(x->instanceId));
  }
  EXPECT_TRUE(cache.isLocked(stays->instanceId));
  EXPECT_EQ(cache.getLockedCount(), 1);
  EXPECT_DOUBLE_EQ(selector.getScale(), 0.1);
}

TEST_F(IndexSelectorTest, TheSnapshotOfTheFirstCallDecidesWhatLaterSearchesCountAsOutliers) {
  reader.visits = {cachedInstance(0.5)};
  std::string err;
  ASSERT_NE(select(&err), nullptr);

  // Weights now -1: y (v = 2) has current loss 3, an outlier of the current model, but loss 0
  // under the first call's snapshot (w = 1), which is what the search consults.
  model.weights().setWeight(1, -1.0);
  Instance* y = cachedInstance(2.0);
  reader.visits = {y};
  ASSERT_NE(select(&err), nullptr);
  EXPECT_TRUE(relevant.inRelvList(y));
  EXPECT_TRUE(cache.isLocked(y->instanceId));
}

// Noisy two-class data (20% of the labels flipped) indexed by forestGrow's builder; training runs
// the real reader, query, selector and coordinate descent with a small cache.
class IndexSelectorLongRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::ofstream data(dir.file("data"));
    for (int i = 0; i < 3000; ++i) {
      double x[5];
      double dot = 0;
      for (int j = 0; j < 5; ++j) {
        x[j] = normal(random);
        dot += x[j] * (j + 1) * (j % 2 ? -1 : 1);
      }
      int label = dot > 0 ? 1 : -1;
      if (uniform(random) < 0.25) label = -label;
      data << label;
      for (int j = 0; j < 5; ++j) data << ' ' << j + 1 << ':' << x[j];
      data << '\n';
    }
    data.close();
    std::filesystem::create_directory(dir.file("index"));
    BSPForestBuilder builder(dir.file("data"), 1000, 10, dir.file("index"));
    std::ostringstream progress;
    Status status = builder.build(progress);
    ASSERT_TRUE(status.isOk()) << status.message();
  }

  testing_support::TempDir dir;
};

// Checks after every selection that the pinned instances are no more than the relevant list.
class PinCheckingSelector : public Selector {
 public:
  PinCheckingSelector(IndexSelector* inner, LRUCache<int, Instance*>* cache, RelevantList* relevant)
      : inner(inner), cache(cache), relevant(relevant) {}
  std::deque<Instance*>* select(SVMObjective* objective) override {
    std::deque<Instance*>* result = inner->select(objective);
    EXPECT_LE(cache->getLockedCount(), relevant->size());
    if (cache->getLockedCount() < lastLocked) ++releases;
    lastLocked = cache->getLockedCount();
    return result;
  }
  IndexSelector* inner;
  LRUCache<int, Instance*>* cache;
  RelevantList* relevant;
  int lastLocked = 0;
  int releases = 0;  // selections after which fewer instances were pinned than before
};

TEST_F(IndexSelectorLongRunTest, PinsStayBoundedByTheRelevantListThroughOutlierRemovals) {
  LRUCache<int, Instance*> cache(1500);
  RandomGenerator random(11);
  std::unique_ptr<MetricForestIndexReader> reader;
  ASSERT_TRUE(MetricForestIndexReader::open(dir.file("index"), &cache, &random, &reader).isOk());
  L2L1SVM objective(1.0, 1.0, 1.0);
  LinearSVM model(reader->featureSize(), 10000, 1);
  objective.setModel(&model);
  std::ostringstream progress;
  CoordinateDescent optimizer(&objective, {1000, 0.1}, random, progress);

  std::deque<Instance*> sample;
  ASSERT_TRUE(reader->queryRandom(100, &sample).isOk());
  optimizer.setData(&sample);
  optimizer.optimize();
  BaseRelevantList relevant;
  for (Instance* x : sample) {
    const double l = objective.loss(x);
    if (0 < l && l < 2) relevant.addRelv(x);
  }

  ThdNewQuery query(&cache, 200, 1.0);
  // A stop ratio this high switches to outlier removal often.
  IndexSelector selector(reader.get(), 50, 1.0, 0.4, &query, &relevant, progress);
  PinCheckingSelector checking(&selector, &cache, &relevant);
  RampLossOptimizer loop(&checking, &optimizer, &objective, 200);
  loop.optimize();
  const std::string err = progress.str();
  EXPECT_GE(checking.releases, 1) << "expected an outlier-removal step that unpins:\n" << err;
  for (Instance* x : sample) delete x;
}

}  // namespace
