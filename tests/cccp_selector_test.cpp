#include "train/cccp_selector.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "solvers/l2l1_svm.h"
#include "tests/fake_svm.h"

using namespace forest;

using testing_support::FakeSVM;
using testing_support::makeInstance;

namespace {

// Candidates with chosen hinge losses on a fake model; positives cost 2, negatives 1.
class CCCPSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override { objective_.setModel(&model_); }

  // Adds a candidate of the given class whose hinge loss is `loss`.
  Instance* add(double loss, int label = -1) {
    owned_.push_back(makeInstance(static_cast<int>(owned_.size()), label));
    Instance* x = owned_.back().get();
    double y = label == 1 ? 1.0 : -1.0;
    model_.setPrediction(x, y * (1.0 - loss));
    candidates_.push_back(x);
    return x;
  }

  // Gives the negative x the hinge loss `loss`, as a new model would.
  void setLoss(Instance* x, double loss) { model_.setPrediction(x, -(1.0 - loss)); }

  // select() with its statistics line captured.
  std::deque<Instance*>* select(CCCPSelector& selector, std::string* line) {
    statistics_.str("");
    std::deque<Instance*>* result = selector.select(&objective_);
    *line = statistics_.str();
    return result;
  }

  FakeSVM model_;
  L2L1SVM objective_{2.0, 1.0, 5.0};  // the objective's own threshold plays no part here
  std::vector<std::unique_ptr<Instance>> owned_;
  std::deque<Instance*> candidates_;
  std::ostringstream statistics_;
};

TEST_F(CCCPSelectorTest, SettledFirstCallPrintsItsLineAndEndsTheLoop) {
  for (int i = 0; i < 10; ++i) add(0.5);
  CCCPSelector selector(&candidates_, 1.0, 50, statistics_);
  std::string line;
  // Growth 10 - (-1) = 11 is below 50 and no outlier is a support vector.
  EXPECT_EQ(select(selector, &line), nullptr);
  EXPECT_EQ(line, "|out|= 0, |SV|=10, obj=5, 0/1 error=0\n");
}

TEST_F(CCCPSelectorTest, SplitsAtTheTruncationPointAndWeighsByCost) {
  Instance* zero = add(0.0);       // in the working set, not active
  Instance* inside = add(1.5, 1);  // active positive on the wrong side: error, cost 2
  Instance* atCap = add(2.0);      // loss 1 + threshold exactly: an outlier
  Instance* far = add(7.0, 1);     // outlier positive, support vector
  model_.updateAlpha(far, 0.3);
  model_.updateAlpha(inside, 0.4);
  model_.setSquaredNormW(4.0);
  CCCPSelector selector(&candidates_, 1.0, 0, statistics_);
  std::string line;
  std::deque<Instance*>* selected = select(selector, &line);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(*selected, (std::deque<Instance*>{zero, inside}));
  // obj = 0.5 * 4 + (1 * 0 + 2 * 1.5) + (1 * 2 + 2 * 2); errors: inside, atCap, far = 5 of cost 6.
  EXPECT_EQ(line, "|out|= 2, |SV|=1, obj=11, 0/1 error=0.833333\n");
  // The outlier that was a support vector loses its alpha; the inlier keeps its own.
  EXPECT_FALSE(model_.isSV(far));
  EXPECT_TRUE(model_.isSV(inside));
  EXPECT_FALSE(model_.isSV(atCap));
}

TEST_F(CCCPSelectorTest, ThresholdIsKeptAsARealNumber) {
  Instance* x = add(1.4);
  CCCPSelector selector(&candidates_, 0.5, 0, statistics_);  // truncation at 1.5, not 1
  std::string line;
  std::deque<Instance*>* selected = select(selector, &line);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(*selected, std::deque<Instance*>{x});
}

TEST_F(CCCPSelectorTest, WithoutMinimumChangeOnlyTheRelaxationsFixedPointEndsTheLoop) {
  CCCPSelector empty(&candidates_, 1.0, 0, statistics_);
  std::string line;
  std::deque<Instance*>* selected = select(empty, &line);
  ASSERT_NE(selected, nullptr);
  EXPECT_TRUE(selected->empty());  // the outer loop ends on the empty set
  EXPECT_EQ(line.rfind("|out|= 0, |SV|=0, obj=0, 0/1 error=", 0), 0u);
  EXPECT_NE(line.find("nan"), std::string::npos);

  // Losses truncated at 2; every new model lowers the objective and changes the outliers.
  Instance* a = add(0.5);
  Instance* b = add(0.5);
  Instance* c = add(2.5);
  CCCPSelector selector(&candidates_, 1.0, 0, statistics_);
  EXPECT_NE(select(selector, &line), nullptr);  // obj 3, outliers {c}
  setLoss(c, 1.5);
  EXPECT_NE(select(selector, &line), nullptr);  // obj 2.5, no outlier
  setLoss(a, 2.0);
  setLoss(b, 0.0);
  setLoss(c, 0.0);
  EXPECT_NE(select(selector, &line), nullptr);  // obj 2, outliers {a}
  EXPECT_EQ(selector.endReason(), "");
  // The same model again: the same outliers end the loop.
  EXPECT_EQ(select(selector, &line), nullptr);
  EXPECT_EQ(line, "|out|= 1, |SV|=0, obj=2, 0/1 error=0.333333\n");
  EXPECT_EQ(selector.endReason(), "the outliers are those of the last iteration");
}

TEST_F(CCCPSelectorTest, OutliersOfAFewIterationsBeforeOrAnObjectiveThatStaysEndTheLoop) {
  Instance* a = add(2.5);
  Instance* b = add(0.5);
  CCCPSelector cycle(&candidates_, 1.0, 0, statistics_);
  std::string line;
  EXPECT_NE(select(cycle, &line), nullptr);  // obj 3.5, outliers {a}
  setLoss(a, 0.0);
  setLoss(b, 2.0);
  EXPECT_NE(select(cycle, &line), nullptr);  // obj 2, outliers {b}
  setLoss(a, 2.0);
  setLoss(b, -1.0);
  EXPECT_EQ(select(cycle, &line), nullptr);  // obj 2, outliers {a} again
  EXPECT_EQ(cycle.endReason(), "the outliers are those of 2 iterations before");

  CCCPSelector stays(&candidates_, 1.0, 0, statistics_);
  EXPECT_NE(select(stays, &line), nullptr);  // obj 2, outliers {a}
  setLoss(a, 0.0);
  setLoss(b, 2.0);
  EXPECT_EQ(select(stays, &line), nullptr);  // obj 2, outliers {b}
  EXPECT_EQ(stays.endReason(), "the objective no longer decreases (2 after 2)");
}

TEST_F(CCCPSelectorTest, SmallGrowthEndsTheLoopButAShrinkingSetNever) {
  std::vector<Instance*> inliers;
  for (int i = 0; i < 3; ++i) inliers.push_back(add(1.5));
  Instance* d = add(3.0);
  CCCPSelector selector(&candidates_, 1.0, 3, statistics_);
  std::string line;
  ASSERT_NE(select(selector, &line), nullptr);  // first call: growth 3 + 1 = 4; obj 6.5
  // Other outliers, a lower objective (5), and growth 0 < 3 with no outlier support vector.
  setLoss(d, 1.5);
  setLoss(inliers[2], 3.0);
  setLoss(inliers[0], 0.0);
  EXPECT_EQ(select(selector, &line), nullptr);
  EXPECT_EQ(selector.endReason(), "");
  // A working set smaller than at the last accepted call counts as a huge growth (obj 4).
  setLoss(inliers[1], 11.0);  // a negative far on the wrong side
  setLoss(d, 0.0);
  EXPECT_NE(select(selector, &line), nullptr);
  EXPECT_EQ(line.rfind("|out|= 2, |SV|=0, ", 0), 0u);
}

TEST_F(CCCPSelectorTest, SupportVectorOutliersKeepTheLoopGoingAndLoseTheirAlphas) {
  Instance* inlier = add(0.5);
  Instance* first = add(10.0);
  Instance* second = add(10.0);
  CCCPSelector selector(&candidates_, 1.0, 2, statistics_);
  std::string line;
  ASSERT_NE(select(selector, &line), nullptr);  // first call: growth 2; obj 4.5
  // Growth 0 but two outliers are support vectors (not fewer than minChange): go on, removing them.
  setLoss(inlier, 10.0);
  setLoss(first, 0.0);
  model_.updateAlpha(inlier, 0.1);
  model_.updateAlpha(second, 0.1);
  ASSERT_NE(select(selector, &line), nullptr);  // obj 4
  EXPECT_FALSE(model_.isSV(inlier));
  EXPECT_FALSE(model_.isSV(second));
  // One support-vector outlier is fewer than 2: the loop ends and that alpha is left alone.
  setLoss(inlier, 0.0);
  setLoss(first, 10.0);
  setLoss(second, 0.25);
  model_.updateAlpha(first, 0.1);
  EXPECT_EQ(select(selector, &line), nullptr);  // obj 2.25
  EXPECT_EQ(selector.endReason(), "");
  EXPECT_TRUE(model_.isSV(first));
}

}  // namespace
