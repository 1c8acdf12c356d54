#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "model/linear_svm.h"
#include "solvers/l2l1_svm.h"
#include "solvers/l2l2_svm.h"
#include "tests/fake_svm.h"

using namespace forest;

using testing_support::FakeSVM;
using testing_support::makeInstance;

namespace {

// Both objectives on one fake model, positives costing 2 and negatives 1, truncation at 1 + 1.
class ObjectiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hinge_.setModel(&model_);
    squared_.setModel(&model_);
  }
  FakeSVM model_;
  L2L1SVM hinge_{2.0, 1.0, 1.0};
  L2L2SVM squared_{2.0, 1.0, 1.0};
};

TEST_F(ObjectiveTest, LossesAtAndAroundTheMargin) {
  struct Case {
    double yf, hingeLoss, squaredLoss, hingeTrunc, squaredTrunc;
  };
  const Case cases[] = {
      {2.0, 0, 0, 0, 0},  {1.0, 0, 0, 0, 0},   {0.5, 0.5, 0.25, 0.5, 0.25}, {0.0, 1, 1, 1, 1},
      {-1.0, 2, 4, 2, 2}, {-5.0, 6, 36, 2, 2},  // the cap is 1 + threshold for both losses
  };
  auto positive = makeInstance(0, 1);
  auto negative = makeInstance(1, -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yf);
    for (Instance* x : {positive.get(), negative.get()}) {
      const double f = x->label == 1 ? c.yf : -c.yf;
      model_.setPrediction(x, f);
      EXPECT_DOUBLE_EQ(hinge_.loss(f, x), c.hingeLoss);
      EXPECT_DOUBLE_EQ(hinge_.loss(x), c.hingeLoss);
      EXPECT_DOUBLE_EQ(hinge_.truncLoss(f, x), c.hingeTrunc);
      EXPECT_DOUBLE_EQ(hinge_.truncLoss(x), c.hingeTrunc);
      EXPECT_DOUBLE_EQ(squared_.loss(f, x), c.squaredLoss);
      EXPECT_DOUBLE_EQ(squared_.loss(x), c.squaredLoss);
      EXPECT_DOUBLE_EQ(squared_.truncLoss(f, x), c.squaredTrunc);
      EXPECT_DOUBLE_EQ(squared_.truncLoss(x), c.squaredTrunc);
    }
  }
}

TEST_F(ObjectiveTest, CostsFollowTheClassAndSetC) {
  auto positive = makeInstance(0, 1);
  auto negative = makeInstance(1, 7);
  EXPECT_EQ(hinge_.getC(positive.get()), 2.0);
  EXPECT_EQ(hinge_.getC(negative.get()), 1.0);
  squared_.setC(5.0, 3.0);
  EXPECT_EQ(squared_.getC(positive.get()), 5.0);
  EXPECT_EQ(squared_.getC(negative.get()), 3.0);
  EXPECT_EQ(squared_.positiveCost(), 5.0);
  EXPECT_EQ(squared_.negativeCost(), 3.0);
}

TEST_F(ObjectiveTest, HingeProjectedGradientOnTheBox) {
  // C = 1 for this negative instance; G = y f - 1 = 0.3 at f = -1.3 and -0.3 at f = -0.7.
  struct Case {
    double alpha, f, G, projGrad;
  };
  const Case cases[] = {
      {0.0, -1.3, 0.3, 0.0},    // lower bound, gradient pointing out
      {0.0, -0.7, -0.3, -0.3},  // lower bound, violating
      {1.0, -0.7, -0.3, 0.0},   // upper bound, gradient pointing out
      {1.0, -1.3, 0.3, 0.3},    // upper bound, violating
      {0.5, -0.7, -0.3, -0.3},  // inside the box
  };
  auto x = makeInstance(3, -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    model_.updateAlpha(x.get(), c.alpha);
    model_.setPrediction(x.get(), c.f);
    EXPECT_NEAR(hinge_.dualGradient(InstanceView::of(*x)), c.G, 1e-12);
    EXPECT_NEAR(hinge_.projGrad(InstanceView::of(*x), c.G), c.projGrad, 1e-12);
    EXPECT_NEAR(hinge_.projectedDualGradient(x.get()), c.projGrad, 1e-12);
  }
}

TEST_F(ObjectiveTest, SquaredHingeGradientHasNoUpperBound) {
  auto x = makeInstance(4, -1);  // C = 1
  model_.setPrediction(x.get(), -0.7);
  // At alpha 0 both objectives have the same gradient.
  EXPECT_DOUBLE_EQ(squared_.dualGradient(InstanceView::of(*x)),
                   hinge_.dualGradient(InstanceView::of(*x)));
  EXPECT_NEAR(squared_.projGrad(InstanceView::of(*x), 0.3), 0.0, 1e-12);
  // alpha 1 = C adds alpha / (2C) and is no bound: both signs of G stay.
  model_.updateAlpha(x.get(), 1.0);
  EXPECT_NEAR(squared_.dualGradient(InstanceView::of(*x)), -0.3 + 0.5, 1e-12);
  EXPECT_NEAR(squared_.projGrad(InstanceView::of(*x), 0.2), 0.2, 1e-12);
  EXPECT_NEAR(squared_.projGrad(InstanceView::of(*x), -0.2), -0.2, 1e-12);
}

TEST_F(ObjectiveTest, ObjectivesForwardModelOperations) {
  auto x = makeInstance(6, 1);
  hinge_.updateAlpha(x.get(), 0.25);
  EXPECT_EQ(model_.getAlpha(x.get()), 0.25);
  EXPECT_EQ(hinge_.getAlpha(x.get()), 0.25);
  EXPECT_TRUE(squared_.isSV(x.get()));
  EXPECT_EQ(hinge_.alphaSize(), 1);
  hinge_.outlierRemove(x.get());
  EXPECT_FALSE(model_.isSV(x.get()));
  model_.setSquaredNormW(7.5);
  EXPECT_EQ(hinge_.squaredNormW(), 7.5);
  EXPECT_EQ(hinge_.getModel(), static_cast<SVM*>(&model_));
  EXPECT_EQ(&hinge_.weights(), &model_.weights());
}

TEST_F(ObjectiveTest, SquaredHingeShrinkStatisticsAreInert) {
  auto x = makeInstance(7, 1);
  EXPECT_FALSE(hinge_.isShrinkable(x.get()));
  EXPECT_FALSE(squared_.isShrinkable(x.get()));
  squared_.clearShrinkStat();
  EXPECT_TRUE(std::isnan(squared_.projGradAvg()));  // nothing feeds the sum
  squared_.updateShrinkCriteria();
  squared_.cancelShrink();
  EXPECT_FALSE(squared_.isShrinkable(x.get()));
}

// The coordinate step on a real model: alpha moves to the clipped minimiser and w follows.
class CoordinateStepTest : public ::testing::Test {
 protected:
  LinearSVM model_{4, 100, 1};
};

TEST_F(CoordinateStepTest, HingeStepStaysInTheBox) {
  L2L1SVM objective(0.5, 0.5, 1.0);
  objective.setModel(&model_);
  auto x = makeInstance(0, 1, {{1, 2.0}});  // QD = 4
  // From alpha 0 the gradient is -1: the unclipped step 0.25 is inside [0, 0.5].
  objective.updateCoordinate(InstanceView::of(*x), objective.dualGradient(InstanceView::of(*x)));
  EXPECT_DOUBLE_EQ(model_.getAlpha(x.get()), 0.25);
  EXPECT_DOUBLE_EQ(model_.predict(x.get()), 1.0);
  // A step of -G/QD = +1 overshoots C and stops exactly at C.
  objective.updateCoordinate(InstanceView::of(*x), -4.0);
  EXPECT_EQ(model_.getAlpha(x.get()), 0.5);
  // A step of -2 overshoots 0: the alpha is removed and w is zero again.
  objective.updateCoordinate(InstanceView::of(*x), 8.0);
  EXPECT_EQ(model_.getAlpha(x.get()), 0.0);
  EXPECT_EQ(model_.alphaSize(), 0);
  EXPECT_NEAR(model_.squaredNormW(), 0.0, 1e-12);
}

TEST_F(CoordinateStepTest, HingeStepOnAnInstanceWithoutFeaturesGoesToC) {
  L2L1SVM objective(0.5, 0.5, 1.0);
  objective.setModel(&model_);
  auto empty = makeInstance(1, -1);
  objective.updateCoordinate(InstanceView::of(*empty),
                             objective.dualGradient(InstanceView::of(*empty)));
  EXPECT_EQ(model_.getAlpha(empty.get()), 0.5);
  EXPECT_EQ(model_.squaredNormW(), 0.0);
}

TEST_F(CoordinateStepTest, SquaredHingeStepUsesTheAugmentedDiagonal) {
  L2L2SVM objective(1.0, 1.0, 1.0);
  objective.setModel(&model_);
  auto x = makeInstance(2, -1, {{0, 1.0}});  // QD = 1 + 1/(2C) = 1.5
  objective.updateCoordinate(InstanceView::of(*x),
                             objective.dualGradient(InstanceView::of(*x)));  // G = -1
  EXPECT_DOUBLE_EQ(model_.getAlpha(x.get()), 1.0 / 1.5);
  // The one-variable optimum: G is 0 afterwards.
  EXPECT_NEAR(objective.dualGradient(InstanceView::of(*x)), 0.0, 1e-12);
  // A step below 0 clips at 0.
  objective.updateCoordinate(InstanceView::of(*x), 10.0);
  EXPECT_EQ(model_.alphaSize(), 0);
}

}  // namespace
