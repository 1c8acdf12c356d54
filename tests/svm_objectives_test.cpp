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
    hinge.setModel(&model);
    squared.setModel(&model);
  }
  FakeSVM model;
  L2L1SVM hinge{2.0, 1.0, 1.0};
  L2L2SVM squared{2.0, 1.0, 1.0};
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
      model.setPrediction(x, f);
      EXPECT_DOUBLE_EQ(hinge.loss(f, x), c.hingeLoss);
      EXPECT_DOUBLE_EQ(hinge.loss(x), c.hingeLoss);
      EXPECT_DOUBLE_EQ(hinge.truncLoss(f, x), c.hingeTrunc);
      EXPECT_DOUBLE_EQ(hinge.truncLoss(x), c.hingeTrunc);
      EXPECT_DOUBLE_EQ(squared.loss(f, x), c.squaredLoss);
      EXPECT_DOUBLE_EQ(squared.loss(x), c.squaredLoss);
      EXPECT_DOUBLE_EQ(squared.truncLoss(f, x), c.squaredTrunc);
      EXPECT_DOUBLE_EQ(squared.truncLoss(x), c.squaredTrunc);
    }
  }
}

TEST_F(ObjectiveTest, CostsFollowTheClassAndSetC) {
  auto positive = makeInstance(0, 1);
  auto negative = makeInstance(1, 7);
  EXPECT_EQ(hinge.getC(positive.get()), 2.0);
  EXPECT_EQ(hinge.getC(negative.get()), 1.0);
  squared.setC(5.0, 3.0);
  EXPECT_EQ(squared.getC(positive.get()), 5.0);
  EXPECT_EQ(squared.getC(negative.get()), 3.0);
  EXPECT_EQ(squared.positiveCost(), 5.0);
  EXPECT_EQ(squared.negativeCost(), 3.0);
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
    model.updateAlpha(x.get(), c.alpha);
    model.setPrediction(x.get(), c.f);
    EXPECT_NEAR(hinge.dualGradient(InstanceView::of(*x)), c.G, 1e-12);
    EXPECT_NEAR(hinge.projGrad(InstanceView::of(*x), c.G), c.projGrad, 1e-12);
    EXPECT_NEAR(hinge.projectedDualGradient(x.get()), c.projGrad, 1e-12);
  }
}

TEST_F(ObjectiveTest, SquaredHingeGradientHasNoUpperBound) {
  auto x = makeInstance(4, -1);  // C = 1
  model.setPrediction(x.get(), -0.7);
  // At alpha 0 both objectives have the same gradient.
  EXPECT_DOUBLE_EQ(squared.dualGradient(InstanceView::of(*x)),
                   hinge.dualGradient(InstanceView::of(*x)));
  EXPECT_NEAR(squared.projGrad(InstanceView::of(*x), 0.3), 0.0, 1e-12);
  // alpha 1 = C adds alpha / (2C) and is no bound: both signs of G stay.
  model.updateAlpha(x.get(), 1.0);
  EXPECT_NEAR(squared.dualGradient(InstanceView::of(*x)), -0.3 + 0.5, 1e-12);
  EXPECT_NEAR(squared.projGrad(InstanceView::of(*x), 0.2), 0.2, 1e-12);
  EXPECT_NEAR(squared.projGrad(InstanceView::of(*x), -0.2), -0.2, 1e-12);
}

TEST_F(ObjectiveTest, ObjectivesForwardModelOperations) {
  auto x = makeInstance(6, 1);
  hinge.updateAlpha(x.get(), 0.25);
  EXPECT_EQ(model.getAlpha(x.get()), 0.25);
  EXPECT_EQ(hinge.getAlpha(x.get()), 0.25);
  EXPECT_TRUE(squared.isSV(x.get()));
  EXPECT_EQ(hinge.alphaSize(), 1);
  hinge.outlierRemove(x.get());
  EXPECT_FALSE(model.isSV(x.get()));
  model.setSquaredNormW(7.5);
  EXPECT_EQ(hinge.squaredNormW(), 7.5);
  EXPECT_EQ(hinge.getModel(), static_cast<SVM*>(&model));
  EXPECT_EQ(&hinge.weights(), &model.weights());
}

TEST_F(ObjectiveTest, SquaredHingeShrinkStatisticsAreInert) {
  auto x = makeInstance(7, 1);
  EXPECT_FALSE(hinge.isShrinkable(x.get()));
  EXPECT_FALSE(squared.isShrinkable(x.get()));
  squared.clearShrinkStat();
  EXPECT_TRUE(std::isnan(squared.projGradAvg()));  // nothing feeds the sum
  squared.updateShrinkCriteria();
  squared.cancelShrink();
  EXPECT_FALSE(squared.isShrinkable(x.get()));
}

// The coordinate step on a real model: alpha moves to the clipped minimiser and w follows.
class CoordinateStepTest : public ::testing::Test {
 protected:
  LinearSVM model{4, 100, 1};
};

TEST_F(CoordinateStepTest, HingeStepStaysInTheBox) {
  L2L1SVM objective(0.5, 0.5, 1.0);
  objective.setModel(&model);
  auto x = makeInstance(0, 1, {{1, 2.0}});  // QD = 4
  // From alpha 0 the gradient is -1: the unclipped step 0.25 is inside [0, 0.5].
  objective.updateCoordinate(InstanceView::of(*x), objective.dualGradient(InstanceView::of(*x)));
  EXPECT_DOUBLE_EQ(model.getAlpha(x.get()), 0.25);
  EXPECT_DOUBLE_EQ(model.predict(x.get()), 1.0);
  // A step of -G/QD = +1 overshoots C and stops exactly at C.
  objective.updateCoordinate(InstanceView::of(*x), -4.0);
  EXPECT_EQ(model.getAlpha(x.get()), 0.5);
  // A step of -2 overshoots 0: the alpha is removed and w is zero again.
  objective.updateCoordinate(InstanceView::of(*x), 8.0);
  EXPECT_EQ(model.getAlpha(x.get()), 0.0);
  EXPECT_EQ(model.alphaSize(), 0);
  EXPECT_NEAR(model.squaredNormW(), 0.0, 1e-12);
}

TEST_F(CoordinateStepTest, HingeStepOnAnInstanceWithoutFeaturesGoesToC) {
  L2L1SVM objective(0.5, 0.5, 1.0);
  objective.setModel(&model);
  auto empty = makeInstance(1, -1);
  objective.updateCoordinate(InstanceView::of(*empty),
                             objective.dualGradient(InstanceView::of(*empty)));
  EXPECT_EQ(model.getAlpha(empty.get()), 0.5);
  EXPECT_EQ(model.squaredNormW(), 0.0);
}

TEST_F(CoordinateStepTest, SquaredHingeStepUsesTheAugmentedDiagonal) {
  L2L2SVM objective(1.0, 1.0, 1.0);
  objective.setModel(&model);
  auto x = makeInstance(2, -1, {{0, 1.0}});  // QD = 1 + 1/(2C) = 1.5
  objective.updateCoordinate(InstanceView::of(*x),
                             objective.dualGradient(InstanceView::of(*x)));  // G = -1
  EXPECT_DOUBLE_EQ(model.getAlpha(x.get()), 1.0 / 1.5);
  // The one-variable optimum: G is 0 afterwards.
  EXPECT_NEAR(objective.dualGradient(InstanceView::of(*x)), 0.0, 1e-12);
  // A step below 0 clips at 0.
  objective.updateCoordinate(InstanceView::of(*x), 10.0);
  EXPECT_EQ(model.alphaSize(), 0);
}

}  // namespace
