#include "tools/classification_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace forest;

namespace {

const double kNaN = std::nan("");

// Positives at 0.9, 0.5 and -0.2; negatives at 0.5 (a tie), 0.1, -0.5 and NaN (ranked lowest).
// Pairs won: 4 + (3 + 1/2) + 2 = 9.5 of 3 x 4.
const ScoredInstance kFixture[] = {{0.9, true},  {0.5, false},  {0.5, true},  {0.1, false},
                                   {-0.2, true}, {-0.5, false}, {kNaN, false}};

TEST(ClassificationReportTest, AucCountsTiesHalfAndRanksNaNLowest) {
  const std::vector<ScoredInstance> scored(std::begin(kFixture), std::end(kFixture));
  EXPECT_DOUBLE_EQ(rocAuc(scored), 9.5 / 12);
  // Two positives at 1 tie the negative at 1 and beat the NaN one; the NaN positive ties it.
  EXPECT_DOUBLE_EQ(rocAuc({{1, true}, {1, false}, {1, true}, {kNaN, false}, {kNaN, true}}),
                   3.5 / 6);
  EXPECT_EQ(rocAuc({{2, true}, {1, false}}), 1.0);
  EXPECT_EQ(rocAuc({{1, true}, {2, false}}), 0.0);
  EXPECT_TRUE(std::isnan(rocAuc({{1, false}, {2, false}})));  // no positive instance
  EXPECT_TRUE(std::isnan(rocAuc({})));
}

// Sorted in runs on several threads and merged, the AUC is the one-thread AUC, bit for bit: many
// ties of both classes, NaNs and both zeros among a few hundred thousand values.
TEST(ClassificationReportTest, AucIsTheSameOnAnyNumberOfThreads) {
  std::vector<ScoredInstance> scored;
  for (int k = 0; k < 300000; ++k) {
    const int bucket = static_cast<int>((k * 7919LL) % 1001);
    const double value = bucket == 0 ? kNaN : bucket == 1 ? -0.0 : (bucket - 500) / 64.0;
    scored.push_back({value, k % 3 == 0});
  }
  const double one = rocAuc(scored, 1);
  for (const int threads : {2, 3, 8}) EXPECT_EQ(rocAuc(scored, threads), one) << threads;
}

TEST(ClassificationReportTest, MeasuresOfOneClass) {
  const ClassMeasures m = classMeasures(2, 2, 1);
  EXPECT_DOUBLE_EQ(m.precision, 0.5);
  EXPECT_DOUBLE_EQ(m.recall, 2.0 / 3);
  EXPECT_DOUBLE_EQ(m.f1, 4.0 / 7);
  // A class without positives or without positive predictions: the undefined ratios count as 0.
  const ClassMeasures none = classMeasures(0, 3, 0);
  EXPECT_EQ(none.precision, 0.0);
  EXPECT_EQ(none.recall, 0.0);
  EXPECT_EQ(none.f1, 0.0);
}

TEST(ClassificationReportTest, BinaryReportOfTheFixture) {
  BinaryReport report;
  for (const ScoredInstance& x : kFixture) report.add(x.value, x.positive);
  std::ostringstream out;
  report.print(out);
  EXPECT_EQ(
      out.str(),
      "TP= 2 FP= 2 TN= 2 FN= 1\nprecision= 0.5\nrecall= 0.666667\nF1= 0.571429\nAUC= 0.791667\n");

  BinaryReport noPositives;
  for (double value : {1.0, -1.0, 0.0}) noPositives.add(value, false);
  std::ostringstream none;
  noPositives.print(none);
  EXPECT_EQ(none.str(),
            "TP= 0 FP= 1 TN= 2 FN= 0\nprecision= 0\nrecall= 0\nF1= 0\n"
            "AUC= n/a (no positive instance)\n");

  BinaryReport noNegatives;
  noNegatives.add(-2.0, true);
  std::ostringstream one;
  noNegatives.print(one);
  EXPECT_EQ(one.str(),
            "TP= 0 FP= 0 TN= 0 FN= 1\nprecision= 0\nrecall= 0\nF1= 0\n"
            "AUC= n/a (no negative instance)\n");
}

TEST(ClassificationReportTest, ArgMaxTakesTheFirstOfTiesAndNeverANaN) {
  EXPECT_EQ(argMax({1, 3, 2}), 1u);
  EXPECT_EQ(argMax({2, 3, 3}), 1u);
  EXPECT_EQ(argMax({kNaN, -5, kNaN, -1}), 3u);
  EXPECT_EQ(argMax({kNaN, kNaN}), 0u);
  EXPECT_EQ(argMax({0.0}), 0u);
}

TEST(ClassificationReportTest, ConfusionMatrixWithAClassWithoutPositives) {
  // Class 3 has no instance; label 9 is no class of the model.
  ConfusionMatrix confusion({1, 2, 3});
  const std::pair<int, std::size_t> instances[] = {{1, 0}, {1, 0}, {1, 1}, {2, 1}, {9, 2}};
  for (const auto& [label, predicted] : instances) confusion.add(label, predicted);
  EXPECT_DOUBLE_EQ(confusion.accuracy(), 0.6);
  std::ostringstream out;
  confusion.printMeasures(out);
  // class 1: P 2/2, R 2/3, F1 0.8; class 2: P 1/2, R 1, F1 2/3; class 3: all 0.
  EXPECT_EQ(out.str(),
            "class precision recall F1 instances\n"
            "1 1 0.666667 0.8 3\n"
            "2 0.5 1 0.666667 1\n"
            "3 0 0 0 0\n"
            "macro 0.5 0.555556 0.488889 5\n"
            "confusion matrix (rows: true class, columns: predicted class)\n"
            "true\\predicted 1 2 3\n"
            "1 2 1 0\n"
            "2 0 1 0\n"
            "3 0 0 0\n"
            "other 0 0 1\n");
}

}  // namespace
