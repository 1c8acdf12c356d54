/*
 * Checks the bookkeeping that decides whether another stretch may start within a memory budget and
 * a limit on how many run at once. A stretch goes through expected, start, measured and end: start
 * reserves the expected amount, measured replaces it with the real one, and end gives that back.
 * No memory is really taken here, as the amounts are plain numbers passed in.
 */
#include "index/stretch_budget.h"

#include <gtest/gtest.h>

using namespace forest;

namespace {

TEST(StretchBudgetTest, TheFirstStretchIsReadAloneAndMeasuredAndTheNextStartAsTheyFit) {
  StretchBudget budget(2500, 8);
  EXPECT_EQ(budget.expected(100), StretchBudget::kUnmeasured);
  ASSERT_TRUE(budget.start(budget.expected(100)));
  EXPECT_FALSE(budget.start(1));  // nothing starts beside a stretch not yet measured
  // 1000 for 100 units makes 10 a unit, hence the 510 expected for 51 units below.
  budget.measured(StretchBudget::kUnmeasured, 100, 1000);
  EXPECT_EQ(budget.expected(100), 1000u);
  EXPECT_EQ(budget.expected(51), 510u);
  ASSERT_TRUE(budget.start(1000));   // 2000 of 2500
  EXPECT_FALSE(budget.start(1000));  // 3000 would not fit
  EXPECT_TRUE(budget.start(500));    // 2500 does
  EXPECT_EQ(budget.underWay(), 3);
  // This leaves 1000 + 500 held, so another 1000 reaches 2500 exactly and still fits.
  budget.end(1000);
  EXPECT_TRUE(budget.start(1000));
  EXPECT_EQ(budget.mostAtOnce(), 3);
  EXPECT_FALSE(budget.exceeded());
}

TEST(StretchBudgetTest, TheMostMemoryPerUnitMeasuredSetsTheExpectation) {
  StretchBudget budget(1 << 20, 8);
  ASSERT_TRUE(budget.start(StretchBudget::kUnmeasured));
  budget.measured(StretchBudget::kUnmeasured, 10, 30);  // 3 a unit
  ASSERT_TRUE(budget.start(budget.expected(10)));
  // The first argument is the amount reserved at the start; it is swapped for the measured 20,
  // which is also what end must be given later.
  budget.measured(30, 10, 20);  // 2 a unit: the expectation stays at 3
  EXPECT_EQ(budget.expected(10), 30u);
  ASSERT_TRUE(budget.start(30));
  budget.measured(30, 10, 70);  // 7 a unit
  EXPECT_EQ(budget.expected(10), 70u);
  // What is held follows the measurements: 30 + 20 + 70 of the budget, less each as it ends.
  budget.end(30);
  budget.end(20);
  budget.end(70);
  EXPECT_EQ(budget.underWay(), 0);
  EXPECT_TRUE(budget.start((1 << 20) - 1));
}

TEST(StretchBudgetTest, OneTreeIsAlwaysUnderWayAndNoMoreThanTheThreads) {
  StretchBudget tight(100, 8);
  ASSERT_TRUE(tight.start(StretchBudget::kUnmeasured));
  tight.measured(StretchBudget::kUnmeasured, 10, 500);
  EXPECT_TRUE(tight.exceeded());
  // The expectation is now 500, and a stretch is still under way, so the exception for a lone one
  // does not apply.
  EXPECT_FALSE(tight.start(tight.expected(10)));
  tight.end(500);
  EXPECT_TRUE(tight.start(tight.expected(10)));  // alone, beyond the budget
  EXPECT_EQ(tight.mostAtOnce(), 1);

  StretchBudget wide(1 << 30, 2);
  ASSERT_TRUE(wide.start(StretchBudget::kUnmeasured));
  wide.measured(StretchBudget::kUnmeasured, 10, 10);
  EXPECT_TRUE(wide.start(10));
  // Only 20 of the budget would be in use, so it is the limit of 2 at once that refuses.
  EXPECT_FALSE(wide.start(10));
  EXPECT_EQ(wide.mostAtOnce(), 2);
}

TEST(StretchBudgetTest, FreedMemoryIsGivenBackOnceMoreThanASixteenthOfTheBudgetWasFreed) {
  StretchBudget budget(1600, 8);
  ASSERT_TRUE(budget.start(StretchBudget::kUnmeasured));
  budget.measured(StretchBudget::kUnmeasured, 1, 40);
  // With the first one, four stretches of 40 are now held; a sixteenth of the budget is 100.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(budget.start(40));
  EXPECT_FALSE(budget.end(40));
  EXPECT_FALSE(budget.end(40));  // 80 freed: not above 100
  EXPECT_TRUE(budget.end(40));   // 120
  EXPECT_FALSE(budget.end(40));  // counted afresh
}

}  // namespace
