/*
 * Checks that a BestCheckedModel fed a series of measured models ends up holding the one with the
 * lowest objective, or the zero model when that is lower. Offers go in one at a time with the zero
 * model's objective alongside; restore then overwrites the caller's weights and returns a sentence
 * explaining the choice. The keeps query is tried before and after restoring, since its answer
 * depends on the weights passed in.
 */
#include "train/best_checked_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace forest;

namespace {

// Ordered comparisons with NaN are false, so the cases place it before, after and without a finite
// objective.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Weights of dimension 4 whose entries are v, 2v, 0, -v, under a scale factor other than 1, as a
// model's are while it trains.
WeightVector weights(double v) {
  // Entries are set to twice their final value and halved by the scale: for v = 1, the 2, 4, 0, -2
  // become 1, 2, 0, -1. Halving is exact here, so tests may compare entries with ==.
  WeightVector w(4);
  w.setWeight(0, 2 * v);
  w.setWeight(1, 4 * v);
  w.setWeight(3, -2 * v);
  w.scale(0.5);
  return w;
}

std::vector<double> entries(const WeightVector& w) {
  std::vector<double> out;
  for (uint32_t i = 0; i < w.dimension(); ++i) out.push_back(w.weight(i));
  return out;
}

struct Offer {
  double objective;
  double weightValue;  // the model's weights are weights(weightValue)
};

struct KeepCase {
  const char* what;
  std::vector<Offer> offers;  // named "model 1", "model 2", ...
  double zeroObjective;
  // 0 can stand for the zero model because no offer uses weightValue 0.
  double keptValue;  // 0: the zero model
  std::string line;
};

TEST(BestCheckedModelTest, KeepsTheLowestObjectiveAndRestoresItsWeights) {
  const std::vector<KeepCase> cases = {
      {"one model, below the zero model",
       {{10, 1}},
       100,
       1,
       "kept model 1: its ramp-loss objective 10 is the lowest measured (the zero model 100)"},
      {"an earlier model is lower than the last",
       {{10, 1}, {30, 2}, {20, 3}},
       100,
       1,
       "kept model 1: its ramp-loss objective 10 is the lowest measured (the zero model 100, "
       "model 3 20)"},
      {"the last model is the lowest",
       {{30, 1}, {10, 2}},
       100,
       2,
       "kept model 2: its ramp-loss objective 10 is the lowest measured (the zero model 100)"},
      {"of equal objectives the later model",
       {{10, 1}, {10, 2}},
       100,
       2,
       "kept model 2: its ramp-loss objective 10 is the lowest measured (the zero model 100)"},
      {"every model above the zero model",
       {{300, 1}, {200, 2}},
       100,
       0,
       "kept the zero model: its ramp-loss objective 100 is below that of every model measured "
       "(the lowest, 200, of model 2)"},
      {"a model equal to the zero model",
       {{100, 1}},
       100,
       1,
       "kept model 1: its ramp-loss objective 100 is the lowest measured (the zero model 100)"},
      {"an objective that is not a number after one that is",
       {{10, 1}, {kNaN, 2}},
       100,
       1,
       "kept model 1: its ramp-loss objective 10 is the lowest measured (the zero model 100, "
       "model 2 nan)"},
      {"an objective that is not a number before one that is",
       {{kNaN, 1}, {50, 2}},
       100,
       2,
       "kept model 2: its ramp-loss objective 50 is the lowest measured (the zero model 100)"},
      {"only an objective that is not a number",
       {{kNaN, 1}},
       100,
       0,
       "kept the zero model: its ramp-loss objective 100 is below that of every model measured "
       "(the lowest, nan, of model 1)"},
  };
  for (const KeepCase& c : cases) {
    BestCheckedModel best;
    EXPECT_TRUE(best.empty()) << c.what;
    std::unique_ptr<WeightVector> model;
    for (std::size_t k = 0; k < c.offers.size(); ++k) {
      // Each offer gets a new vector and the previous one is freed, so restoring an earlier model
      // works only from a copy held by best.
      model = std::make_unique<WeightVector>(weights(c.offers[k].weightValue));
      best.offer("model " + std::to_string(k + 1), c.offers[k].objective, c.zeroObjective, *model);
    }
    // Every case needs at least one offer, or model would still be null here.
    WeightVector& w = *model;
    EXPECT_FALSE(best.empty()) << c.what;
    const double lastValue = c.offers.back().weightValue;
    // Before restoring, w holds the last offer, so keeps is true only where that offer won.
    EXPECT_EQ(best.keeps(w), c.keptValue == lastValue) << c.what;
    EXPECT_EQ(best.restore(&w), c.line) << c.what;
    EXPECT_EQ(entries(w), entries(c.keptValue == 0 ? WeightVector(4) : weights(c.keptValue)))
        << c.what;
    EXPECT_TRUE(best.keeps(w)) << c.what;
    // The squares of v, 2v, 0 and -v sum to 6v², so keptValue 2 gives 24.
    EXPECT_DOUBLE_EQ(w.squaredNorm(), 6 * c.keptValue * c.keptValue) << c.what;
  }
}

TEST(BestCheckedModelTest, KnowsWhenTheModelHasMovedOnSinceItWasMeasured) {
  // The weights trained after the last measurement are measured once more only when they differ
  // from the kept ones, in any entry.
  BestCheckedModel best;
  WeightVector w = weights(1);
  best.offer("the model of check 1", 10, 100, w);
  EXPECT_TRUE(best.keeps(w));
  // Entry 2 was zero, and the square of 1e-300 underflows to 0, so a comparison of norms would
  // miss this change.
  w.setWeight(2, 1e-300);
  EXPECT_FALSE(best.keeps(w));
  // The weights restored after the model moved on are those measured.
  best.restore(&w);
  EXPECT_EQ(entries(w), entries(weights(1)));
  EXPECT_FALSE(best.keeps(WeightVector(5))) << "another dimension";
}

}  // namespace
