#include "solvers/coordinate_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tests/fake_svm.h"
#include "tests/scripted_objective.h"

using namespace forest;

namespace {

TEST(CoordinateStepTest, StepsUnlessTheProjectedGradientIsNegligibleAndReportsBoth) {
  const std::unique_ptr<Instance> x = testing_support::makeInstance(0, 1);
  const struct {
    double alpha, G;
    double PG;
    int steps;
  } cases[] = {
      {0.5, 0.3, 0.3, 1},        // inside the box
      {0.5, -1e-12, -1e-12, 0},  // at the threshold: no step
      {0.5, 2e-12, 2e-12, 1},    // just above it
      {0.0, 5.0, 0.0, 0},        // at the lower bound, pointing out of the box
      {1.0, -5.0, 0.0, 0},       // at the upper bound, likewise
  };
  for (const auto& c : cases) {
    testing_support::ScriptedObjective objective;  // the box [0, 1]
    objective.script(x.get(), c.alpha, c.G, c.G);
    const CoordinateStep step = stepCoordinate(objective, InstanceView::of(*x));
    EXPECT_EQ(step.G, c.G);
    EXPECT_EQ(step.PG, c.PG);
    EXPECT_EQ(objective.steps(x.get()), c.steps) << c.alpha << " " << c.G;
  }
}

TEST(CoordinateStepTest, ExtremesIgnoreNaNAndBoundsShrinkOnlyAlphasAtABoundBeyondThem) {
  PassExtremes pass;
  for (double PG : {0.2, std::nan(""), -0.1, 0.5}) pass.add(PG);
  EXPECT_EQ(pass.max(), 0.5);
  EXPECT_EQ(pass.min(), -0.1);
  EXPECT_DOUBLE_EQ(pass.gap(), 0.6);

  ShrinkBounds bounds;
  EXPECT_FALSE(bounds.shrinks({1e300, 0.0}));  // nothing before a pass
  bounds.tighten(pass);
  const struct {
    CoordinateStep step;
    bool shrinks;
  } cases[] = {
      {{0.6, 0.0}, true},   // at a bound, beyond the largest PG
      {{0.4, 0.0}, false},  // within the extremes
      {{-0.2, 0.0}, true},  // beyond the smallest
      {{0.6, 0.6}, false},  // free to move
  };
  for (const auto& c : cases) EXPECT_EQ(bounds.shrinks(c.step), c.shrinks) << c.step.G;

  // An extreme on the wrong side of zero sets aside nothing on its side.
  PassExtremes positive;
  positive.add(0.3);
  positive.add(0.1);
  bounds.tighten(positive);
  EXPECT_FALSE(bounds.shrinks({-1e300, 0.0}));
  EXPECT_TRUE(bounds.shrinks({0.4, 0.0}));
  bounds.release();
  EXPECT_FALSE(bounds.shrinks({0.4, 0.0}));
}

}  // namespace
