// End-to-end runs of forestFit -l all, -v and -C, and of FOREST_SEED, on the digits and heart_scale
// data sets, checked against single-class runs and against folds trained and scored by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/random.h"
#include "support/test_support.h"
#include "train/cross_validation.h"
#include "train/training_data.h"

using namespace forest;

using namespace testing_support;

namespace {

// Kept as text because the fixture puts it in the environment; the fold test converts the same
// text to a number to seed its own generator, so both sides start from one seed.
constexpr const char* kSeed = "7";

RunResult fit(const std::vector<std::string>& args) { return run(programPath("forestFit"), args); }
RunResult score(const std::vector<std::string>& args) {
  return run(programPath("forestScore"), args);
}

// The accuracy on test of the label whose model (models[c] for label c) gives the largest
// decision value, each model scored on its own by forestScore -d.
double argMaxAccuracy(const TempDir& dir, const std::vector<std::string>& models,
                      const std::string& test) {
  std::vector<std::vector<double>> values;  // values[class][instance]
  for (const std::string& model : models) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a double. After a failed run the loop goes on, and a model that gave too few values makes
    // at() throw further down.
    EXPECT_EQ(score({"-d", "1", test, model, dir.file("values")}).exitCode, 0) << model;
    values.emplace_back();
    for (const std::string& line : lines(readFile(dir.file("values"))))
      values.back().push_back(std::stod(line));
  }
  const std::vector<std::string> testLines = lines(readFile(test));
  int right = 0;
  for (std::size_t k = 0; k < testLines.size(); ++k) {
    std::size_t best = 0;
    for (std::size_t c = 1; c < values.size(); ++c) {
      // The strict comparison leaves a tie with the lower label.
      if (values[c].at(k) > values[best].at(k)) best = c;
    }
    // The position in models serves as the label, so the models must be passed in the order 0, 1,
    // 2 and so on. stoi reads the label at the start of the row and stops at the blank after it.
    if (std::stoi(testLines[k]) == static_cast<int>(best)) ++right;
  }
  return static_cast<double>(right) / testLines.size();
}

class ForestFitMulticlassTest : public ::testing::Test {
 protected:
  ScopedEnvironmentVariable seed_{"FOREST_SEED", kSeed};
  TempDir dir_;
};

TEST_F(ForestFitMulticlassTest, EveryClassOfDigitsInOneRunMatchesTheTenSingleClassRuns) {
  const std::string train = dataPath("digits.train");
  const std::string test = dataPath("digits.test");
  const RunResult all = fit({"-s", "2", "-l", "all", train, dir_.file("all.model")});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(all.err.find("training class 3 (4 of 10)"), std::string::npos) << all.err;
  EXPECT_NE(all.out.find("\nclass= 9\ntrain time= "), std::string::npos) << all.out;

  // The arg-max of the ten one-vs-rest models, each trained and scored on its own.
  std::string concatenated = "classes: 0 1 2 3 4 5 6 7 8 9\n";
  std::vector<std::string> models;
  for (int c = 0; c < 10; ++c) {
    models.push_back(dir_.file("m" + std::to_string(c)));
    ASSERT_EQ(fit({"-s", "2", "-l", std::to_string(c), train, models.back()}).exitCode, 0);
    concatenated += readFile(models.back());
  }
  const double argMaxAccuracy = ::argMaxAccuracy(dir_, models, test);

  const RunResult multiclass = score({test, dir_.file("all.model"), dir_.file("predictions")});
  ASSERT_EQ(multiclass.exitCode, 0) << multiclass.err;
  EXPECT_NEAR(valueAfter(multiclass.out, "accuracy"), argMaxAccuracy, 0.01);
  EXPECT_GT(argMaxAccuracy, 0.9);
  // With the same seed, each block is exactly the model of that class's own run.
  EXPECT_EQ(readFile(dir_.file("all.model")), concatenated);
}

TEST_F(ForestFitMulticlassTest, EveryClassOfAnIndexInOneRunIsAsAccurateAsTheTenSingleClassRuns) {
  const std::string test = dataPath("digits.test");
  const std::string index = dir_.file("digits.index");
  ASSERT_EQ(run(programPath("forestGrow"), {dataPath("digits.train"), "500", "10", index}).exitCode,
            0);
  // A tenth of the instances in the cache, a fifth in the bootstrap.
  const std::vector<std::string> settings = {"-m", "150", "-b", "300"};
  auto fitIndex = [&](const std::string& label, const std::string& model) {
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"-l", label, index, model});
    return fit(args);
  };
  const RunResult all = fitIndex("all", dir_.file("all.model"));
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(all.err.find("training class 3 (4 of 10)"), std::string::npos) << all.err;
  // The bootstrap sample, twice the cache, is the one warning.
  EXPECT_EQ(all.err.rfind("warning: the bootstrap sample (-b 300) is larger than the instance "
                          "cache (-m 150)",
                          0),
            0u)
      << all.err;
  EXPECT_EQ(all.err.find("warning", 1), std::string::npos) << all.err;
  EXPECT_NE(all.out.find("\nclass= 9\ntrain time= "), std::string::npos) << all.out;

  std::vector<std::string> models;
  for (int c = 0; c < 10; ++c) {
    models.push_back(dir_.file("m" + std::to_string(c)));
    ASSERT_EQ(fitIndex(std::to_string(c), models.back()).exitCode, 0);
  }
  const double argMaxAccuracy = ::argMaxAccuracy(dir_, models, test);
  const RunResult multiclass = score({test, dir_.file("all.model"), dir_.file("predictions")});
  ASSERT_EQ(multiclass.exitCode, 0) << multiclass.err;
  EXPECT_NEAR(valueAfter(multiclass.out, "accuracy"), argMaxAccuracy, 0.02);
  EXPECT_GT(valueAfter(multiclass.out, "accuracy"), 0.9);

  // Each class block, cut out of the file, is a single-class model forestScore loads.
  const std::string text = readFile(dir_.file("all.model"));
  EXPECT_EQ(text.rfind("classes: 0 1 2 3 4 5 6 7 8 9\n", 0), 0u);
  for (int c = 0; c < 10; ++c) {
    const std::size_t begin = text.find("class: " + std::to_string(c) + "\n");
    ASSERT_NE(begin, std::string::npos) << c;
    const std::size_t end = text.find("\nclass: ", begin);
    const std::string block =
        text.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
    writeFile(dir_.file("block"), block);
    const RunResult scored = score({test, dir_.file("block"), dir_.file("predictions")});
    EXPECT_EQ(scored.exitCode, 0) << c << ": " << scored.err;
    EXPECT_GT(valueAfter(scored.out, "accuracy"), 0.9) << c;
  }
}

// Writes the lines of data whose fold is (or, when rest, is not) fold f.
std::string foldFile(const TempDir& dir, const std::vector<std::string>& data,
                     const std::vector<int>& folds, int f, bool rest) {
  std::string text;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // With f = 2 and rest false, only rows of fold 2 pass (true != false); with rest true, only
    // the other rows do (false != true). The two files of a fold therefore share no row and
    // together hold the whole data set.
    if ((folds[i] == f) != rest) text += data[i] + "\n";
  }
  const std::string path = dir.file((rest ? "rest" : "fold") + std::to_string(f));
  writeFile(path, text);
  return path;
}

TEST_F(ForestFitMulticlassTest, FoldAccuraciesAgreeWithTheFoldsTrainedAndScoredByHand) {
  const std::string train = dataPath("digits.train");
  TrainingData data;
  ASSERT_TRUE(data.read(train).isOk());
  RandomGenerator random(static_cast<uint32_t>(std::stoul(kSeed)));
  const std::vector<int> folds = stratifiedFolds(data.labels(), 5, random);
  const std::vector<std::string> dataLines = lines(readFile(train));
  ASSERT_EQ(dataLines.size(), folds.size());

  for (const std::vector<std::string>& classOption :
       {std::vector<std::string>{"-l", "all"}, {"-l", "3"}}) {
    std::vector<std::string> args = {"-s", "2", "-v", "5"};
    args.insert(args.end(), classOption.begin(), classOption.end());
    args.push_back(train);
    const RunResult cv = fit(args);
    ASSERT_EQ(cv.exitCode, 0) << cv.err;
    const std::vector<std::string> printed = lines(cv.out);
    ASSERT_EQ(printed.size(), 6u) << cv.out;
    std::vector<double> accuracies;
    for (int f = 0; f < 5; ++f) {
      const std::string model = dir_.file("fold.model");
      std::vector<std::string> byHand = {"-s", "2"};
      byHand.insert(byHand.end(), classOption.begin(), classOption.end());
      byHand.push_back(foldFile(dir_, dataLines, folds, f, true));
      byHand.push_back(model);
      ASSERT_EQ(fit(byHand).exitCode, 0);
      const RunResult scored =
          score({foldFile(dir_, dataLines, folds, f, false), model, dir_.file("p")});
      ASSERT_EQ(scored.exitCode, 0) << scored.err;
      const double accuracy = valueAfter(scored.out, "accuracy");
      EXPECT_NEAR(valueAfter(printed[f], "fold " + std::to_string(f + 1) + " accuracy"), accuracy,
                  1e-6)
          << classOption[1] << " fold " << f + 1;
      accuracies.push_back(accuracy);
    }
    EXPECT_NEAR(valueAfter(printed[5], "cross-validation accuracy"), mean(accuracies), 1e-6);
    EXPECT_NEAR(valueAfter(printed[5], "standard deviation"), standardDeviation(accuracies), 1e-6);
  }
  EXPECT_FALSE(std::filesystem::exists("digits.train.model"));
}

TEST_F(ForestFitMulticlassTest, CostSearchPrintsTheGridAndItsBest) {
  const RunResult result = fit({"-s", "2", "-v", "3", "-C", "1", dataPath("heart_scale")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_NO_FATAL_FAILURE(expectCostSearchTable(result.out));
  const std::vector<std::string> printed = lines(result.out);
  // The row of cost 1 is the plain -v 3 run, to within the tolerance of the warm start (an
  // instance of a fold of 90 moves the mean by 0.0037).
  const RunResult plain = fit({"-s", "2", "-v", "3", dataPath("heart_scale")});
  EXPECT_NEAR(valueAfter(plain.out, "cross-validation accuracy"), std::stod(printed[7].substr(2)),
              0.008);
}

// Each cost of the grid of -s 2 starts from the models of the cost before. The problem being
// convex, each row is the plain -v run at its cost (which starts from the zero model) to within
// the tolerance, and so is the best cost. The ramp loss of -s 1 is not: every cost starts from the
// zero model, and each row is the plain run's.
TEST_F(ForestFitMulticlassTest, WarmStartedCostsAgreeWithRunsFromTheZeroModel) {
  const std::string train = dataPath("breast_cancer.train");
  for (const auto& [method, tolerance] : {std::pair<std::string, double>{"2", 0.01}, {"1", 1e-9}}) {
    const std::vector<std::string> options = {"-s", method, "-e", "0.001", "-v", "3"};
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-C", "-6:6:2", train});
    const RunResult grid = fit(args);
    ASSERT_EQ(grid.exitCode, 0) << grid.err;
    const std::vector<std::string> printed = lines(grid.out);
    ASSERT_EQ(printed.size(), 9u) << grid.out;
    double coldBest = -1;
    std::string coldBestCost;
    for (int k = 0; k < 7; ++k) {
      std::istringstream row(printed[k + 1]);
      std::string cost;
      double accuracy = 0;
      row >> cost >> accuracy;
      EXPECT_EQ(std::stod(cost), std::ldexp(1.0, 2 * k - 6));
      args = options;
      args.insert(args.end(), {"-c", cost, train});
      const double cold = valueAfter(fit(args).out, "cross-validation accuracy");
      EXPECT_NEAR(accuracy, cold, tolerance) << method << " " << cost;
      if (cold > coldBest) {
        coldBest = cold;
        coldBestCost = cost;
      }
    }
    EXPECT_EQ(printed[8].rfind("best cost= " + coldBestCost + " ", 0), 0u) << grid.out;
  }
}

TEST_F(ForestFitMulticlassTest, MoreFoldsThanInstancesAreRefused) {
  writeFile(dir_.file("three"), "1 1:1\n-1 1:-1\n1 1:2\n");
  const RunResult result = fit({"-s", "2", "-v", "4", dir_.file("three")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "cross-validation in 4 folds (-v) needs at least 4 instances; " +
                            dir_.file("three") + " holds 3\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(fit({"-s", "2", "-v", "3", dir_.file("three")}).exitCode, 0);
}

TEST_F(ForestFitMulticlassTest, TheSameSeedGivesIdenticalOutputs) {
  const std::string heart = dataPath("heart_scale");
  for (int run = 0; run < 2; ++run) {
    const std::string n = std::to_string(run);
    ASSERT_EQ(::testing_support::run(programPath("forestMix"), {heart, dir_.file("mix" + n), "50"})
                  .exitCode,
              0);
    ASSERT_EQ(fit({"-s", "1", "-l", "all", heart, dir_.file("model" + n)}).exitCode, 0);
    const RunResult cv = fit({"-s", "1", "-v", "4", heart});
    ASSERT_EQ(cv.exitCode, 0) << cv.err;
    writeFile(dir_.file("cv" + n), cv.out);
  }
  for (const char* name : {"mix", "model", "cv"}) {
    EXPECT_EQ(readFile(dir_.file(std::string(name) + "0")),
              readFile(dir_.file(std::string(name) + "1")))
        << name;
  }
  // Another seed shuffles otherwise.
  ScopedEnvironmentVariable other("FOREST_SEED", "8");
  ASSERT_EQ(
      ::testing_support::run(programPath("forestMix"), {heart, dir_.file("mix2"), "50"}).exitCode,
      0);
  EXPECT_NE(readFile(dir_.file("mix2")), readFile(dir_.file("mix0")));

  ScopedEnvironmentVariable bad("FOREST_SEED", "-1");
  for (const std::string program : {"forestMix", "forestFit"}) {
    const RunResult refused =
        program == "forestMix"
            ? ::testing_support::run(programPath(program), {heart, dir_.file("mix3"), "50"})
            : fit({"-s", "2", heart, dir_.file("m3")});
    EXPECT_EQ(refused.exitCode, 1) << program;
    EXPECT_EQ(refused.err, "FOREST_SEED must be a whole number from 0 to 2147483647, not \"-1\"\n")
        << program;
  }
}

}  // namespace
