#include "solvers/coordinate_descent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/linear_svm.h"
#include "solvers/l2l1_svm.h"
#include "solvers/l2l2_svm.h"
#include "support/test_support.h"
#include "tests/counting_observer.h"
#include "tests/fake_svm.h"
#include "tests/scripted_objective.h"
#include "train/training_data.h"

using namespace forest;

using testing_support::dataPath;
using testing_support::makeInstance;
using testing_support::ScriptedObjective;

namespace {

class ScriptedDescentTest : public ::testing::Test {
 protected:
  // a sits at its lower bound with a gradient pointing out of the box; b and c are inside the box
  // with gradients of 1 and -1 that no step changes, so no pass converges.
  void scriptShrinkable() {
    objective_.script(a_.get(), 0.0, 5.0, 5.0);
    objective_.script(b_.get(), 0.5, 1.0, 1.0);
    objective_.script(c_.get(), 0.5, -1.0, -1.0);
    data_ = {a_.get(), b_.get(), c_.get()};
  }
  std::unique_ptr<Instance> a_ = makeInstance(0, 1);
  std::unique_ptr<Instance> b_ = makeInstance(1, 1);
  std::unique_ptr<Instance> c_ = makeInstance(2, 1);
  ScriptedObjective objective_;
  std::deque<Instance*> data_;
  RandomGenerator random_;
  std::ostringstream progress_;
};

TEST_F(ScriptedDescentTest, OptimalSetConvergesInOnePassWithOneMark) {
  objective_.script(a_.get(), 0.0, 0.5, 0.5);  // at the bound, nothing to do
  objective_.script(b_.get(), 0.5, 0.0, 0.0);  // inside, gradient 0
  data_ = {a_.get(), b_.get()};
  CoordinateDescent cd(&objective_, {100, 0.0}, random_, progress_);
  cd.setData(&data_);
  cd.setPrintInfo(true);
  EXPECT_FALSE(cd.reachTolerance());
  EXPECT_EQ(cd.optimize(), 1);
  EXPECT_EQ(progress_.str(), ".");
  EXPECT_TRUE(cd.reachTolerance());
  EXPECT_EQ(cd.lastGap(), 0.0);
  EXPECT_EQ(objective_.steps(a_.get()) + objective_.steps(b_.get()), 0);
}

TEST_F(ScriptedDescentTest, PassLimitAndNegativeTolerance) {
  scriptShrinkable();
  CoordinateDescent cd(&objective_, {1, 0.1}, random_, progress_);
  cd.setData(&data_);
  EXPECT_EQ(cd.optimize(), 1);
  EXPECT_FALSE(cd.reachTolerance());

  // A negative tolerance is never met, even by a set that is already optimal.
  objective_.script(a_.get(), 0.0, 0.5, 0.5);
  objective_.script(b_.get(), 0.5, 0.0, 0.0);
  objective_.script(c_.get(), 0.5, 0.0, 0.0);
  CoordinateDescent strict(&objective_, {7, -1.0}, random_, progress_);
  strict.setData(&data_);
  EXPECT_EQ(strict.optimize(), 7);
  EXPECT_EQ(strict.optimize(), 7);
  EXPECT_FALSE(strict.reachTolerance());
}

TEST_F(ScriptedDescentTest, AlphaAtBoundBeyondLastPassMaximumIsSetAsideUntilTheRestConverges) {
  scriptShrinkable();
  CoordinateDescent cd(&objective_, {5, 0.1}, random_, progress_);
  cd.setData(&data_);
  EXPECT_EQ(cd.optimize(), 5);
  // Pass 1 sets the upper shrink bound to 1; a's G of 5 exceeds it in pass 2, and a is set aside
  // behind the active part.
  EXPECT_EQ(objective_.visits(a_.get()), 2);
  EXPECT_EQ(objective_.visits(b_.get()), 5);
  EXPECT_EQ(data_.back(), a_.get());
  // The next call starts with the whole set again.
  cd.setMaxIter(1);
  cd.optimize();
  EXPECT_EQ(objective_.visits(a_.get()), 3);
}

TEST(ScriptedDescentModesTest, ShrunkAlphasComeBackOnceTheActiveSetHasConverged) {
  for (int method : {0, 2}) {
    SCOPED_TRACE(method);
    RandomGenerator random;
    std::ostringstream progress;
    ScriptedObjective objective;
    auto a = makeInstance(0, 1);
    auto b = makeInstance(1, 1);
    objective.script(a.get(), 0.0, 5.0, 5.0);  // at its bound, gradient pointing out
    objective.script(b.get(), 0.5, 1.0, 0.0);  // optimal after its first step
    std::deque<Instance*> data = {a.get(), b.get()};
    CoordinateDescent cd(&objective, {100, 0.1, method == 2}, random, progress);
    cd.setData(&data);
    cd.setPrintInfo(true);
    // Pass 2 converges with a shrunk; a comes back and pass 3 checks the whole set.
    EXPECT_EQ(cd.optimize(), 3);
    // Method 2 marks its converged end.
    EXPECT_EQ(progress.str(), method == 2 ? ".*" : ".");
    EXPECT_EQ(objective.visits(a.get()), 3);
    EXPECT_TRUE(cd.reachTolerance());
  }
}

TEST_F(ScriptedDescentTest, EndsWhenTheObserverSaysStop) {
  scriptShrinkable();
  testing_support::CountingObserver observer(4);
  CoordinateDescent cd(&objective_, {1000, -1.0, true}, random_, progress_,
                       &observer);  // would never converge
  cd.setData(&data_);
  EXPECT_EQ(cd.optimize(), 4);
  EXPECT_EQ(observer.calls_, 4);  // one call per pass
}

TEST_F(ScriptedDescentTest, UntilConvergedStopsAtThePassLimitWithoutTheMark) {
  scriptShrinkable();
  CoordinateDescent cd(&objective_, {3, -1.0, true}, random_,
                       progress_);  // a tolerance that is never met
  cd.setData(&data_);
  cd.setPrintInfo(true);
  EXPECT_EQ(cd.optimize(), 3);
  EXPECT_EQ(progress_.str(), ".");
  EXPECT_FALSE(cd.reachTolerance());
}

TEST_F(ScriptedDescentTest, EmptyWorkingSetMakesOnePass) {
  data_.clear();
  CoordinateDescent cd(&objective_, {10, 0.1}, random_, progress_);
  cd.setData(&data_);
  EXPECT_EQ(cd.optimize(), 1);
  EXPECT_TRUE(cd.reachTolerance());
}

// Primal and dual objective of the trained model on data; the dual w is rebuilt from the alphas.
struct DualityGap {
  double primal = 0, dual = 0;
  double weightMismatch = 0;  // largest |w_model - sum alpha y x| over the features
};

DualityGap dualityGap(LinearSVM& model, std::deque<Instance*>& data, double C, bool squaredHinge) {
  DualityGap result;
  const int d = model.dimension();
  std::vector<double> w(d, 0.0);
  double alphaSum = 0, alphaSquares = 0, losses = 0;
  for (Instance* x : data) {
    double alpha = model.getAlpha(x);
    int y = model.y(x);
    alphaSum += alpha;
    alphaSquares += alpha * alpha;
    for (const IndexValuePair& f : x->features->pairs()) w[f.index] += alpha * y * f.value;
    double margin = std::max(0.0, 1.0 - y * model.predict(x));
    losses += squaredHinge ? margin * margin : margin;
  }
  double dualNorm = 0, modelNorm = 0;
  for (int i = 0; i < d; ++i) {
    double wi = model.weights().weight(i);
    dualNorm += w[i] * w[i];
    modelNorm += wi * wi;
    result.weightMismatch = std::max(result.weightMismatch, std::fabs(wi - w[i]));
  }
  result.primal = 0.5 * modelNorm + C * losses;
  result.dual = alphaSum - 0.5 * dualNorm - (squaredHinge ? alphaSquares / (4 * C) : 0.0);
  return result;
}

struct SharedSet {
  std::string file;
  int label;
};
const SharedSet kSharedSets[] = {
    {"heart_scale.train", 1}, {"breast_cancer.train", 1}, {"digits.train", 1}, {"digits.train", 3}};

// Trains to convergence (as without relaxation) on the working set that setData gives the solver
// and returns the passes made.
template <typename Objective, typename SetData>
int trainContinuousOn(LinearSVM* model, const SetData& setData, double eps,
                      RandomGenerator& random) {
  Objective objective(1.0, 1.0, 1.0);
  objective.setModel(model);
  std::ostringstream progress;
  CoordinateDescent cd(&objective, {1000, eps, true}, random, progress);
  setData(cd);
  return cd.optimize();
}

template <typename Objective>
int trainContinuous(LinearSVM* model, std::deque<Instance*>* data, double eps,
                    RandomGenerator& random) {
  return trainContinuousOn<Objective>(
      model, [&](CoordinateDescent& cd) { cd.setData(data); }, eps, random);
}

std::string modelText(const LinearSVM& model) {
  std::ostringstream text;
  model.write(text);
  return text.str();
}

// The same data held in an array and as instances of their own, trained from the same seed with
// both losses: the same passes and the same weights, bit for bit (shrinking included).
TEST(CoordinateDescentQualityTest, AnArrayTrainsTheModelItsInstancesTrain) {
  TrainingData own;
  ASSERT_TRUE(own.read(dataPath("digits.train")).isOk());
  TrainingData packed;
  ASSERT_TRUE(packed.readContiguous(dataPath("digits.train")).isOk());
  std::vector<int> positions(static_cast<std::size_t>(packed.size()));
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
  for (bool squaredHinge : {false, true}) {
    SCOPED_TRACE(squaredHinge ? "L2" : "L1");
    LinearSVM ownModel(own.dimension(), 1000, 3);
    LinearSVM packedModel(packed.dimension(), 1000, 3);
    packedModel.useDenseAlphas(packed.size());
    RandomGenerator ownRandom(5);
    RandomGenerator packedRandom(5);
    const auto onArray = [&](CoordinateDescent& cd) { cd.setData(&packed.array(), &positions); };
    int ownPasses = 0;
    int packedPasses = 0;
    if (squaredHinge) {
      ownPasses = trainContinuous<L2L2SVM>(&ownModel, &own.instances(), 0.01, ownRandom);
      packedPasses = trainContinuousOn<L2L2SVM>(&packedModel, onArray, 0.01, packedRandom);
    } else {
      ownPasses = trainContinuous<L2L1SVM>(&ownModel, &own.instances(), 0.01, ownRandom);
      packedPasses = trainContinuousOn<L2L1SVM>(&packedModel, onArray, 0.01, packedRandom);
    }
    EXPECT_GT(ownPasses, 5);
    EXPECT_EQ(packedPasses, ownPasses);
    EXPECT_EQ(packedModel.alphaSize(), ownModel.alphaSize());
    EXPECT_EQ(modelText(packedModel), modelText(ownModel));
  }
}

TEST(CoordinateDescentQualityTest, ContinuousModeReachesOnePercentDualityGap) {
  RandomGenerator random(1);
  for (const SharedSet& set : kSharedSets) {
    for (bool squaredHinge : {false, true}) {
      SCOPED_TRACE(set.file + " label " + std::to_string(set.label) +
                   (squaredHinge ? " L2" : " L1"));
      TrainingData data;
      ASSERT_TRUE(data.read(dataPath(set.file)).isOk());
      LinearSVM model(data.dimension(), 1000, set.label);
      if (squaredHinge) {
        trainContinuous<L2L2SVM>(&model, &data.instances(), 0.01, random);
      } else {
        trainContinuous<L2L1SVM>(&model, &data.instances(), 0.01, random);
      }
      DualityGap gap = dualityGap(model, data.instances(), 1.0, squaredHinge);
      EXPECT_LE(gap.dual, gap.primal + 1e-9);
      EXPECT_LE(gap.primal - gap.dual, 0.01 * gap.primal);
      EXPECT_LT(gap.weightMismatch, 1e-9);
    }
  }
}

TEST(CoordinateDescentQualityTest, ObjectiveLandsInTheReferenceBracket) {
  // Reference optima of the shared sets' README: the optimum lies in [low, high].
  struct Reference {
    SharedSet set;
    double hingeLow, hingeHigh, squaredLow, squaredHigh;
  };
  const Reference references[] = {
      {{"heart_scale.train", 1}, 76.518, 76.633, 95.054, 95.123},
      {{"breast_cancer.train", 1}, 53.568, 53.724, 54.887, 54.905},
      {{"digits.train", 1}, 43.826, 44.029, 39.293, 39.380},
      {{"digits.train", 3}, 36.043, 36.303, 34.127, 34.153},
  };
  RandomGenerator random(2);
  for (const Reference& ref : references) {
    for (bool squaredHinge : {false, true}) {
      SCOPED_TRACE(ref.set.file + " label " + std::to_string(ref.set.label) +
                   (squaredHinge ? " L2" : " L1"));
      TrainingData data;
      ASSERT_TRUE(data.read(dataPath(ref.set.file)).isOk());
      LinearSVM model(data.dimension(), 1000, ref.set.label);
      if (squaredHinge) {
        trainContinuous<L2L2SVM>(&model, &data.instances(), 0.001, random);
      } else {
        trainContinuous<L2L1SVM>(&model, &data.instances(), 0.001, random);
      }
      DualityGap gap = dualityGap(model, data.instances(), 1.0, squaredHinge);
      // Our primal is above the optimum, our dual below: each bounds the reference bracket.
      EXPECT_GE(gap.primal, squaredHinge ? ref.squaredLow : ref.hingeLow);
      EXPECT_LE(gap.dual, squaredHinge ? ref.squaredHigh : ref.hingeHigh);
      // And both lie close to it.
      double high = squaredHinge ? ref.squaredHigh : ref.hingeHigh;
      double low = squaredHinge ? ref.squaredLow : ref.hingeLow;
      EXPECT_LE(gap.primal, high * 1.002);
      EXPECT_GE(gap.dual, low * 0.998);
    }
  }
}

// The hinge objective on digits.train with a zero model, and coordinate descent over the whole set
// at eps 0.01: the starting point of the warm-start tests.
struct DigitsHinge {
  explicit DigitsHinge(unsigned seed, bool untilConverged = false)
      : random(seed), cd(&objective, {1000, 0.01, untilConverged}, random, progress) {
    EXPECT_TRUE(data.read(dataPath("digits.train")).isOk());
    model = std::make_unique<LinearSVM>(data.dimension(), 1000, 1);
    objective.setModel(model.get());
    cd.setData(&data.instances());
  }
  TrainingData data;
  std::unique_ptr<LinearSVM> model;
  L2L1SVM objective{1.0, 1.0, 1.0};
  RandomGenerator random;
  std::ostringstream progress;
  CoordinateDescent cd;
};

TEST(CoordinateDescentQualityTest, SecondCallStartsWarm) {
  for (int method : {0, 2}) {
    SCOPED_TRACE(method);
    DigitsHinge digits(3, method == 2);
    // Run to convergence twice: the second call continues from the first one's alphas.
    int first = digits.cd.optimize();
    int alphas = digits.model->alphaSize();
    int second = digits.cd.optimize();
    EXPECT_GT(first, 5);
    EXPECT_LT(second, first / 2);
    EXPECT_TRUE(digits.cd.reachTolerance());
    EXPECT_NEAR(digits.model->alphaSize(), alphas, alphas / 10 + 1);
  }
}

TEST(CoordinateDescentQualityTest, OnePassFromTrainedAlphasBeatsOnePassFromZero) {
  DigitsHinge digits(4);
  digits.cd.optimize();
  digits.cd.setMaxIter(1);
  digits.cd.optimize();
  double warmGap = digits.cd.lastGap();
  LinearSVM cold(digits.data.dimension(), 1000, 1);
  digits.objective.setModel(&cold);
  digits.cd.optimize();
  EXPECT_LT(warmGap * 10, digits.cd.lastGap());
}

}  // namespace
