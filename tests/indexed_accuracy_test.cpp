// Training from the index with its defaults, a cache of a tenth of the training set and a bootstrap
// of a fifth, is as accurate as CCCP on the whole file (-s 1): the mean test accuracy of three runs
// lies within half a point of it, or above. The runs are made in this process with fixed seeds of
// the random generators (index build and training), so that the test is repeatable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "common/data_loader.h"
#include "index/bsp_forest_builder.h"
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
};

void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.set << " -l " << c.label; }

class IndexedAccuracyTest : public ::testing::TestWithParam<AccuracyCase> {
 protected:
  // Trains with method (0 from index, 1 from trainingFile) after seeding the generator with seed,
  // and returns the accuracy on the test set.
  double trainAndScore(int method, const std::string& trainingFile, int memory, int bootSize,
                       unsigned seed) {
    Param param;
    param.method = method;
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
    const std::string index = dir.file("index" + std::to_string(seed));
    std::filesystem::create_directory(index);
    BSPForestBuilder builder(dataPath(std::string(GetParam().set) + ".train"), GetParam().treeSize,
                             10, index);
    builder.setSeed(seed);
    std::ostringstream progress;
    EXPECT_TRUE(builder.build(progress).isOk());
    return index;
  }

  TempDir dir;
};

TEST_P(IndexedAccuracyTest, DefaultsWithATenthOfTheDataInTheCacheAreAsAccurateAsTheWholeFile) {
  const std::string train = dataPath(std::string(GetParam().set) + ".train");
  TrainingData data;
  ASSERT_TRUE(data.read(train).isOk());
  const int instances = static_cast<int>(data.instances().size());
  const int runs = 3;
  double sum = 0;
  for (unsigned seed = 1; seed <= runs; ++seed) {
    sum += trainAndScore(0, buildIndex(seed), instances / 10, std::min(1000, instances / 5), seed);
  }
  const double whole = trainAndScore(1, train, 0, 0, 1);
  EXPECT_GE(sum / runs, whole - 0.005) << "-s 1: " << whole;
}

INSTANTIATE_TEST_SUITE_P(
    SharedSets, IndexedAccuracyTest,
    ::testing::Values(AccuracyCase{"heart_scale", 1, 100}, AccuracyCase{"breast_cancer", 1, 200},
                      AccuracyCase{"digits", 1, 500}, AccuracyCase{"digits", 3, 500}),
    [](const ::testing::TestParamInfo<AccuracyCase>& info) {
      return std::string(info.param.set) + "_" + std::to_string(info.param.label);
    });

}  // namespace
