#include "train/ramp_loss_optimizer.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "solvers/l2l1_svm.h"
#include "support/test_support.h"
#include "tests/counting_observer.h"
#include "tests/fake_svm.h"

using namespace forest;

using testing_support::FakeSVM;
using testing_support::makeInstance;

namespace {

// Hands out a one-instance working set for `rounds` calls, then an empty one (or null).
class CountingSelector : public Selector {
 public:
  CountingSelector(int rounds, bool endWithNull) : rounds_(rounds), endWithNull_(endWithNull) {}
  std::deque<Instance*>* select(SVMObjective* objective) override {
    ++calls_;
    set_.clear();
    if (calls_ > rounds_) return endWithNull_ ? nullptr : &set_;
    set_.push_back(x_.get());
    return &set_;
  }
  int calls_ = 0;

 private:
  int rounds_;
  bool endWithNull_;
  std::unique_ptr<Instance> x_ = makeInstance(0, 1);
  std::deque<Instance*> set_;
};

// Counts optimize calls and remembers the working set it was given.
class CountingOptimizer : public DataOptimizer {
 public:
  int optimize() override {
    ++calls_;
    lastSetSize_ = static_cast<int>(data_->size());
    return 1;
  }
  void setMaxIter(int) override {}
  int getMaxIter() override { return 0; }
  void setData(std::deque<Instance*>* data) override { data_ = data; }
  void setData(const InstanceArray*, std::vector<int>*) override {}
  bool reachTolerance() override { return true; }
  void setPrintInfo(bool) override {}

  std::deque<Instance*>* data_ = nullptr;
  int calls_ = 0;
  int lastSetSize_ = 0;
};

class RampLossTest : public ::testing::Test {
 protected:
  void SetUp() override { objective_.setModel(&model_); }
  FakeSVM model_;
  L2L1SVM objective_{1, 1, 1};
  CountingOptimizer inner_;
};

TEST_F(RampLossTest, CountsOuterIterationsUntilTheSelectorRunsDry) {
  struct Case {
    int rounds;
    bool endWithNull;
    int maxIter;
    int expected;
    int selects;
  };
  const Case cases[] = {
      {5, false, 0, 0, 0},        // no iteration allowed: select is never asked
      {5, false, -3, 0, 0},       //
      {0, false, 10, 0, 1},       // empty first working set: the inner optimizer never runs
      {0, true, 10, 0, 1},        // null first working set
      {3, true, 10, 3, 4},        // three working sets, then the end
      {1000000, false, 7, 7, 7},  // an endless selector: exactly maxIter iterations
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxIter);
    CountingSelector selector(c.rounds, c.endWithNull);
    CountingOptimizer counting;
    RampLossOptimizer loop(&selector, &counting, &objective_, c.maxIter);
    EXPECT_EQ(loop.optimize(), c.expected);
    EXPECT_EQ(counting.calls_, c.expected);  // one inner optimisation per counted iteration
    EXPECT_EQ(selector.calls_, c.selects);
  }
}

TEST_F(RampLossTest, ClearsThePredictionCacheAfterEveryInnerOptimisation) {
  CountingSelector selector(4, false);
  RampLossOptimizer loop(&selector, &inner_, &objective_, 100);
  EXPECT_EQ(loop.optimize(), 4);
  EXPECT_EQ(model_.clearPredCacheCalls(), 4);
  EXPECT_EQ(inner_.lastSetSize_, 1);
}

TEST_F(RampLossTest, EndsWhenTheObserverSaysStop) {
  testing_support::CountingObserver observer(3);
  CountingSelector selector(1000000, false);
  RampLossOptimizer loop(&selector, &inner_, &objective_, 1000, &observer);
  EXPECT_EQ(loop.optimize(), 3);
  EXPECT_EQ(inner_.calls_, 3);
  EXPECT_EQ(observer.calls_, 3);  // one call per outer iteration, after its inner optimisation
}

TEST_F(RampLossTest, KeepsItsParts) {
  CountingSelector selector(1, false);
  RampLossOptimizer loop(&selector, &inner_, &objective_, 3);
  EXPECT_EQ(loop.getSelector(), &selector);
  EXPECT_EQ(loop.getDataOptimizer(), &inner_);
  loop.setMaxIter(9);
  EXPECT_EQ(loop.getMaxIter(), 9);
}

}  // namespace
