// Per-class weights (forestFit -W): the weights' rules, the cost the objectives give, and
// end-to-end runs of every method, -l all, -v and -C against runs whose costs are the same.
#include "solvers/class_weights.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/linear_svm.h"
#include "solvers/l2l1_svm.h"
#include "solvers/l2l2_svm.h"
#include "support/test_support.h"
#include "train/in_memory_methods.h"
#include "train/one_vs_rest.h"
#include "train/training_data.h"

using namespace forest;
using namespace testing_support;

namespace {

TEST(ClassWeightsTest, UnnamedClassesWeighOneAndBalancedWeightsEvenTheClasses) {
  const ClassWeights named({{5, 2.0}, {-1, 0.25}, {3, 7.0}});
  EXPECT_EQ(named.of(5), 2.0);
  EXPECT_EQ(named.of(-1), 0.25);
  EXPECT_EQ(named.of(3), 7.0);
  EXPECT_EQ(named.of(0), 1.0);
  EXPECT_EQ(named.of(6), 1.0);
  EXPECT_EQ(ClassWeights().of(3), 1.0);

  // n = 100 instances of k = 3 classes: W_j = n / (k n_j), and every class weighs n / k in all.
  const ClassCounts counts = {{1, 10}, {2, 30}, {7, 60}};
  const ClassWeights balanced = balancedClassWeights(counts);
  EXPECT_DOUBLE_EQ(balanced.of(1), 100.0 / 30);
  EXPECT_DOUBLE_EQ(balanced.of(2), 100.0 / 90);
  EXPECT_DOUBLE_EQ(balanced.of(7), 100.0 / 180);
  for (const auto& [label, count] : counts) EXPECT_DOUBLE_EQ(count * balanced.of(label), 100.0 / 3);
  EXPECT_TRUE(balancedClassWeights({}).empty());
  // Equal classes weigh 1 each.
  EXPECT_DOUBLE_EQ(balancedClassWeights({{-1, 40}, {1, 40}}).of(-1), 1.0);
}

TEST(ClassWeightsTest, AnInstanceCostsItsSidesCostTimesItsClassWeight) {
  LinearSVM model(4, 10, 3);
  L2L1SVM hinge(2.0, 0.5, 1.0);
  L2L2SVM squared(2.0, 0.5, 1.0);
  for (ClassCostObjective* objective :
       {static_cast<ClassCostObjective*>(&hinge), static_cast<ClassCostObjective*>(&squared)}) {
    objective->setModel(&model);
    EXPECT_EQ(objective->getC(3), 2.0);
    objective->setClassWeights(ClassWeights({{3, 4.0}, {5, 8.0}}));
    EXPECT_EQ(objective->getC(3), 8.0);   // a positive: Cp W_3
    EXPECT_EQ(objective->getC(5), 4.0);   // a negative: Cn W_5
    EXPECT_EQ(objective->getC(-1), 0.5);  // a negative of a class not named
    objective->setC(1.0, 1.0);
    EXPECT_EQ(objective->getC(3), 4.0);
  }
}

// Balanced weights come from the instances a model trains on, not from the whole file.
TEST(ClassWeightsTest, BalancedWeightsCountTheMembersTrainedOn) {
  const std::string path = dataPath("heart_scale");
  TrainingData data;
  ASSERT_TRUE(data.readContiguous(path).isOk());
  std::vector<int> members;
  long long positives = 0;
  for (int i = 0; i < 100; ++i) {
    members.push_back(i);
    positives += data.label(i) == 1 ? 1 : 0;
  }
  ASSERT_GT(positives, 0);
  ASSERT_LT(positives, 100);
  EXPECT_EQ(classCounts(data, members), (ClassCounts{{-1, 100 - positives}, {1, positives}}));

  Param param;
  param.method = Method::kNoRelaxation;
  param.training_file = path;
  std::ostringstream out, log;
  const auto train = [&](const Param& p) {
    TrainedModel trained;
    EXPECT_TRUE(trainClassInMemory(p, 1, 7, data, members, nullptr, TrainingStreams{out, log},
                                   nullptr, &trained)
                    .isOk());
    return trained;
  };
  Param balanced = param;
  balanced.balanced_class_weights = true;
  Param byHand = param;
  byHand.class_weights =
      ClassWeights({{1, 100.0 / (2.0 * positives)}, {-1, 100.0 / (2.0 * (100 - positives))}});
  const TrainedModel fromCounts = train(balanced);
  const TrainedModel expected = train(byHand);
  const TrainedModel plain = train(param);
  for (uint32_t j = 0; j < fromCounts.model->weights().dimension(); ++j) {
    EXPECT_EQ(fromCounts.model->weights().weight(j), expected.model->weights().weight(j)) << j;
  }
  EXPECT_NE(fromCounts.fit.objective, plain.fit.objective);
}

RunResult fit(const std::vector<std::string>& args) { return run(programPath("forestFit"), args); }

// heart_scale's 150 negatives and its first 20 positives: balanced weights are 170 / 40 = 4.25
// and 170 / 300.
class ClassWeightsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string negatives;
    std::string positives;
    int positiveCount = 0;
    for (const std::string& line : lines(readFile(dataPath("heart_scale")))) {
      if (line.rfind("-1", 0) == 0) {
        negatives += line + "\n";
      } else if (positiveCount++ < 20) {
        positives += line + "\n";
      }
    }
    writeFile(imbalanced_, negatives + positives);
  }

  // Grows the index of data at index for -s 0.
  static void grow(const std::string& data, const std::string& index) {
    const RunResult grown = run(programPath("forestGrow"), {data, "50", "3", index});
    ASSERT_EQ(grown.exitCode, 0) << grown.err;
  }

  // The predictions of model on data, one label a line.
  std::string predictions(const std::string& data, const std::string& model) {
    const RunResult scored =
        run(programPath("forestScore"), {data, model, dir_.file("predictions")});
    EXPECT_EQ(scored.exitCode, 0) << scored.err;
    return readFile(dir_.file("predictions"));
  }

  ScopedEnvironmentVariable seed_{"FOREST_SEED", "7"};
  TempDir dir_;
  const std::string imbalanced_ = dir_.file("imbalanced");
};

// Every method and solver: the training data (the index for -s 0), and the options besides.
struct MethodCase {
  std::vector<std::string> options;
  bool indexed;
};
const MethodCase kMethods[] = {
    {{"-s", "0", "-m", "60", "-b", "60"}, true},
    {{"-s", "0", "-S", "1", "-m", "60", "-b", "60"}, true},
    {{"-s", "1"}, false},
    {{"-s", "1", "-S", "2"}, false},
    {{"-s", "2"}, false},
    {{"-s", "2", "-S", "1"}, false},
    {{"-s", "2", "-S", "2"}, false},
};

std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The instances predicted as class label in predictions.
int predicted(const std::string& predictions, const std::string& label) {
  int count = 0;
  for (const std::string& line : lines(predictions)) count += line == label ? 1 : 0;
  return count;
}

TEST_F(ClassWeightsRunTest, EveryMethodTakesTheWeightsAsCosts) {
  grow(imbalanced_, dir_.file("index"));
  for (const MethodCase& method : kMethods) {
    const std::string data = method.indexed ? dir_.file("index") : imbalanced_;
    std::string name;
    for (const std::string& option : method.options) name += option + " ";
    const auto model = [&](const std::vector<std::string>& options, const std::string& file) {
      const RunResult trained = fit(with(with(method.options, options), {data, dir_.file(file)}));
      EXPECT_EQ(trained.exitCode, 0) << name << ": " << trained.err;
      return readFile(dir_.file(file));
    };
    // A weight of 2 for every class is a cost of 2, to the last bit.
    EXPECT_EQ(model({"-W", "1:2,-1:2"}, "equal"), model({"-c", "2"}, "scaled")) << name;
    // -W balanced is the weights of the class counts. From an index, -l 1 counts them in a scan
    // of its own, which leaves the reader knowing where every instance lies, as -l all's scan of
    // the labels does: the two runs compare under -l all.
    const std::vector<std::string> classes = {"-l", method.indexed ? "all" : "1"};
    const std::string balanced = model(with(classes, {"-W", "balanced"}), "balanced");
    EXPECT_EQ(balanced, model(with(classes, {"-W", "1:4.25,-1:0.56666666666666665"}), "counted"))
        << name;
    // Weighted up, the rare class is predicted more often.
    const std::string plain = model(classes, "plain");
    EXPECT_NE(balanced, plain) << name;
    const auto positives = [&](const std::string& file) {
      return predicted(predictions(imbalanced_, dir_.file(file)), "1");
    };
    EXPECT_GT(positives("balanced"), positives("plain")) << name;
  }
}

TEST_F(ClassWeightsRunTest, EveryClassWeighsItsInstancesInEveryModel) {
  const std::string train = dataPath("digits.train");
  const std::string test = dataPath("digits.test");
  grow(train, dir_.file("digits"));
  for (const MethodCase& method : {kMethods[0], kMethods[4]}) {
    const std::string data = method.indexed ? dir_.file("digits") : train;
    const auto predictionsOf = [&](const std::vector<std::string>& weights) {
      // A small cost, so that the weights outweigh the norm.
      const std::vector<std::string> options =
          method.indexed ? std::vector<std::string>{"-c", "0.01", "-m", "300", "-b", "300"}
                         : std::vector<std::string>{"-c", "0.01"};
      const RunResult all = fit(with(with(with(method.options, options), weights),
                                     {"-l", "all", data, dir_.file("all.model")}));
      EXPECT_EQ(all.exitCode, 0) << all.err;
      return predictions(test, dir_.file("all.model"));
    };
    // Class 3 weighed heavily in every model: its positives in its own, its negatives in the
    // others, so the others' models keep away from it.
    const std::string plain = predictionsOf({});
    const std::string heavy = predictionsOf({"-W", "3:50"});
    EXPECT_GT(predicted(heavy, "3"), predicted(plain, "3") + 10) << method.options[1];
    // Weighed lightly, it is predicted less.
    EXPECT_LT(predicted(predictionsOf({"-W", "3:0.02"}), "3"), predicted(plain, "3"))
        << method.options[1];
  }
}

TEST_F(ClassWeightsRunTest, CrossValidationAndTheCostSearchTakeTheWeights) {
  const std::string heart = dataPath("heart_scale");
  grow(heart, dir_.file("heart"));
  for (const MethodCase& method : {kMethods[0], kMethods[2], kMethods[4]}) {
    const std::string data = method.indexed ? dir_.file("heart") : heart;
    const auto output = [&](const std::vector<std::string>& options) {
      const RunResult cv = fit(with(with(method.options, options), {data}));
      EXPECT_EQ(cv.exitCode, 0) << cv.err;
      return cv.out;
    };
    EXPECT_EQ(output({"-v", "3", "-W", "1:2,-1:2"}), output({"-v", "3", "-c", "2"}))
        << method.options[1];
    // Every cost of the grid is scaled by the weight: the accuracies are those of the grid one
    // step up.
    const auto accuracies = [](const std::string& table) {
      std::string columns;
      for (const std::string& line : lines(table)) {
        if (line.rfind("best", 0) != 0) columns += line.substr(line.find(' ')) + "\n";
      }
      return columns;
    };
    EXPECT_EQ(accuracies(output({"-v", "3", "-C", "-2:2:1", "-W", "1:2,-1:2"})),
              accuracies(output({"-v", "3", "-C", "-1:3:1"})))
        << method.options[1];
    EXPECT_NE(output({"-v", "3", "-W", "balanced"}), output({"-v", "3"})) << method.options[1];
  }
}

// A weighted class the data lacks is warned of once, wherever the classes are known: the data file
// in memory (-l k, -l all, -v) and the index's -l all.
TEST_F(ClassWeightsRunTest, AWeightedClassTheDataLacksIsWarnedOfOnce) {
  grow(imbalanced_, dir_.file("index"));
  const std::string warning = "holds no instance of classes 7, 99 (-W)";
  const struct {
    std::vector<std::string> options;
    std::string data;
  } cases[] = {
      {{"-s", "2"}, imbalanced_},
      {{"-s", "1", "-l", "all"}, imbalanced_},
      {{"-s", "2", "-v", "3"}, imbalanced_},
      {{"-s", "0", "-l", "all", "-m", "60", "-b", "60"}, dir_.file("index")},
  };
  for (const auto& c : cases) {
    const RunResult trained =
        fit(with(c.options, {"-W", "1:2,7:3,99:0.5", c.data, dir_.file("model")}));
    ASSERT_EQ(trained.exitCode, 0) << trained.err;
    const std::size_t at = trained.err.find(warning);
    EXPECT_NE(at, std::string::npos) << c.options[1] << ": " << trained.err;
    EXPECT_EQ(trained.err.find(warning, at + 1), std::string::npos) << trained.err;
    const RunResult named = fit(with(c.options, {"-W", "1:2", c.data, dir_.file("model")}));
    EXPECT_EQ(named.err.find("(-W)"), std::string::npos) << named.err;
  }
}

}  // namespace
