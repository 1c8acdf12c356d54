// Training from the index with its defaults and a cache of a tenth of the training set is as
// accurate as CCCP on the whole file (-s 1), on every shared set and class: the mean test accuracy
// of three runs lies within half a point of it, or above, and no run lies more than two points
// below. Some cases also take a bootstrap of a fifth (at most 1000), which leaves more to the
// search. The runs are made in this process with fixed seeds of the random generators (index build
// and training), so that the test is repeatable.
//
// On dense clusters of 26 classes whose features take few values (no class but the outer ones can
// be cut off by a hyperplane through the origin), the multiclass model of every class from the
// index comes within 1.5 points of -s 1's, through the programs themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "index/bsp_forest_builder.h"
#include "support/clustered_classes.h"
#include "support/test_support.h"
#include "tests/support/in_process_training.h"
#include "train/training_data.h"

using namespace forest;

namespace {

using namespace testing_support;

struct AccuracyCase {
  const char* set;
  int label;
  int treeSize;
  bool smallBootstrap;  // -b a fifth of the set, at most 1000, instead of the default
};

void PrintTo(const AccuracyCase& c, std::ostream* os) {
  *os << c.set << " -l " << c.label << (c.smallBootstrap ? " -b a fifth" : "");
}

class IndexedAccuracyTest : public ::testing::TestWithParam<AccuracyCase> {
 protected:
  // Trains with method (0 from index, 1 from trainingFile) after seeding the generator with seed,
  // and returns the accuracy on the test set.
  double trainAndScore(int method, const std::string& trainingFile, int memory, int bootSize,
                       unsigned seed) {
    Param param;
    param.method = static_cast<Method>(method);
    param.training_file = trainingFile;
    param.label = GetParam().label;
    if (method == 0) {
      param.memory = memory;
      param.boot_size = bootSize;
    }
    TrainedModel result;
    const Status status = trainInProcess(param, seed, &result);
    EXPECT_TRUE(status.isOk()) << status.message();
    if (!result.model) return 0;
    return accuracy(*result.model);
  }

  double accuracy(LinearSVM& model) {
    TrainingData test;
    EXPECT_TRUE(test.read(dataPath(std::string(GetParam().set) + ".test")).isOk());
    int correct = 0;
    for (Instance* x : test.instances()) {
      const double f = model.predict(x);
      correct += (f > 0) == (x->label == GetParam().label) && f != 0 ? 1 : 0;
    }
    return static_cast<double>(correct) / test.instances().size();
  }

  // The training set indexed (width 10) by a build seeded with seed.
  std::string buildIndex(unsigned seed) {
    const std::string index = dir_.file("index" + std::to_string(seed));
    std::filesystem::create_directory(index);
    BSPForestBuilder builder(dataPath(std::string(GetParam().set) + ".train"), GetParam().treeSize,
                             10, index);
    builder.setSeed(seed);
    std::ostringstream progress;
    EXPECT_TRUE(builder.build(progress).isOk());
    return index;
  }

  TempDir dir_;
};

TEST_P(IndexedAccuracyTest, DefaultsWithATenthOfTheDataInTheCacheAreAsAccurateAsTheWholeFile) {
  const std::string train = dataPath(std::string(GetParam().set) + ".train");
  TrainingData data;
  ASSERT_TRUE(data.read(train).isOk());
  const int instances = static_cast<int>(data.instances().size());
  const int bootSize =
      GetParam().smallBootstrap ? std::min(1000, instances / 5) : Param().boot_size;
  const double whole = trainAndScore(1, train, 0, 0, 1);
  const int runs = 3;
  double sum = 0;
  for (unsigned seed = 1; seed <= runs; ++seed) {
    const double accuracy = trainAndScore(0, buildIndex(seed), instances / 10, bootSize, seed);
    EXPECT_GE(accuracy, whole - 0.02) << "seed " << seed << ", -s 1: " << whole;
    sum += accuracy;
  }
  EXPECT_GE(sum / runs, whole - 0.005) << "-s 1: " << whole;
}

INSTANTIATE_TEST_SUITE_P(
    SharedSets, IndexedAccuracyTest,
    ::testing::Values(
        AccuracyCase{"heart_scale", 1, 100, false}, AccuracyCase{"breast_cancer", 1, 200, false},
        AccuracyCase{"digits", 0, 500, false}, AccuracyCase{"digits", 1, 500, false},
        AccuracyCase{"digits", 2, 500, false}, AccuracyCase{"digits", 3, 500, false},
        AccuracyCase{"digits", 4, 500, false}, AccuracyCase{"digits", 5, 500, false},
        AccuracyCase{"digits", 6, 500, false}, AccuracyCase{"digits", 7, 500, false},
        AccuracyCase{"digits", 8, 500, false}, AccuracyCase{"digits", 9, 500, false},
        AccuracyCase{"manpages", 1, 2000, false}, AccuracyCase{"manpages", 2, 2000, false},
        AccuracyCase{"manpages", 3, 2000, false}, AccuracyCase{"manpages", 5, 2000, false},
        AccuracyCase{"manpages", 7, 2000, false}, AccuracyCase{"manpages", 8, 2000, false},
        AccuracyCase{"heart_scale", 1, 100, true}, AccuracyCase{"breast_cancer", 1, 200, true},
        AccuracyCase{"digits", 1, 500, true}, AccuracyCase{"digits", 3, 500, true}),
    [](const ::testing::TestParamInfo<AccuracyCase>& caseInfo) {
      return std::string(caseInfo.param.set) + "_" + std::to_string(caseInfo.param.label) +
             (caseInfo.param.smallBootstrap ? "_smallBootstrap" : "");
    });

// The test accuracy that forestScore prints for model on test.
double scoredAccuracy(const std::string& test, const std::string& model, const TempDir& dir) {
  const RunResult scored = run(programPath("forestScore"), {test, model, dir.file("predictions")});
  EXPECT_EQ(scored.exitCode, 0) << scored.err;
  std::smatch match;
  if (!std::regex_search(scored.out, match, std::regex("accuracy= ([0-9.e-]+)\n"))) {
    ADD_FAILURE() << "no accuracy in: " << scored.out;
    return 0;
  }
  return std::stod(match[1]);
}

class ClusteredClassesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ClusteredClassesTest, EveryClassFromTheIndexIsAsAccurateAsTheWholeFile) {
  TempDir dir;
  const int rows = 4000;
  writeClusteredClasses(dir.file("train"), rows, dir.file("test"), 1000, 26, 1);
  const ScopedEnvironmentVariable wholeSeed("FOREST_SEED", "1");
  const RunResult whole =
      run(programPath("forestFit"), {"-s", "1", "-l", "all", dir.file("train"), dir.file("whole")});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const double wholeAccuracy = scoredAccuracy(dir.file("test"), dir.file("whole"), dir);
  const int runs = 3;
  double sum = 0;
  for (int seed = 1; seed <= runs; ++seed) {
    const ScopedEnvironmentVariable seedVariable("FOREST_SEED", std::to_string(seed));
    const std::string index = dir.file("index" + std::to_string(seed));
    ASSERT_EQ(run(programPath("forestGrow"), {dir.file("train"), "400", "10", index}).exitCode, 0);
    std::vector<std::string> args = {"-l", "all", "-m", std::to_string(rows / 10)};
    if (std::string(GetParam()) != "") args.insert(args.end(), {"-b", GetParam()});
    args.insert(args.end(), {index, dir.file("indexed")});
    const RunResult indexed = run(programPath("forestFit"), args);
    ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
    const double accuracy = scoredAccuracy(dir.file("test"), dir.file("indexed"), dir);
    EXPECT_GE(accuracy, wholeAccuracy - 0.03) << "seed " << seed << ", -s 1: " << wholeAccuracy;
    sum += accuracy;
  }
  EXPECT_GE(sum / runs, wholeAccuracy - 0.015) << "-s 1: " << wholeAccuracy;
}

// The default bootstrap holds the whole set; one of a tenth leaves the rest to the search.
INSTANTIATE_TEST_SUITE_P(Bootstraps, ClusteredClassesTest, ::testing::Values("", "400"),
                         [](const ::testing::TestParamInfo<const char*>& caseInfo) {
                           return std::string(caseInfo.param).empty()
                                      ? std::string("DefaultBootstrap")
                                      : std::string("TenthBootstrap");
                         });

}  // namespace
