// Training with the bias feature (-B) is training on data that carries the feature explicitly: with
// the same random numbers, every method and solver gives bit for bit the same weights on a data
// file and on its copy with the constant feature written into every line (for method 0, on the
// indexes of the two).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/linear_svm.h"
#include "tests/support/in_process_training.h"
#include "tests/support/test_support.h"
#include "train/param.h"
#include "train/training_method.h"

using namespace forest;

namespace {

using namespace testing_support;

// A copy of the data file at source in which every line ends with the feature index:value.
std::string withExplicitFeature(const TempDir& dir, const std::string& source, int index,
                                const std::string& value,
                                const std::string& name = "explicit.train") {
  std::string out;
  const std::string text = readFile(source);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + " " + std::to_string(index) + ":" + value + "\n";
    start = end + 1;
  }
  const std::string path = dir.file(name);
  writeFile(path, out);
  return path;
}

// Trains in process as forestFit does, with the random generator seeded by seed; progress output is
// swallowed.
std::unique_ptr<LinearSVM> train(Param param, unsigned seed) {
  TrainedModel trained;
  const Status status = trainInProcess(param, seed, &trained);
  EXPECT_TRUE(status.isOk()) << status.message();
  return std::move(trained.model);
}

struct Case {
  const char* set;
  int dimension;  // of the data file: one more than its largest index
  int method;
  int solver;
  double bias;
  const char* biasText;  // the bias as written into the explicit copy
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.set << " -s " << c.method << " -S " << c.solver << " -B " << c.biasText;
}

class BiasTrainingTest : public ::testing::TestWithParam<Case> {};

TEST_P(BiasTrainingTest, EqualsTrainingOnAnExplicitConstantFeature) {
  const Case c = GetParam();
  TempDir dir;
  Param param;
  param.method = static_cast<Method>(c.method);
  param.solver = static_cast<Solver>(c.solver);
  param.epsilon = c.solver == 1 ? 0.001 : 0.01;
  param.outer_max_iter = 20;
  param.training_file = dataPath(c.set);
  param.bias = c.bias;
  std::unique_ptr<LinearSVM> biased = train(param, 7);

  param.training_file = withExplicitFeature(dir, dataPath(c.set), c.dimension, c.biasText);
  param.bias = -1;
  std::unique_ptr<LinearSVM> plain = train(param, 7);
  ASSERT_TRUE(biased && plain);

  ASSERT_EQ(biased->dimension(), c.dimension + 1);
  ASSERT_EQ(plain->dimension(), c.dimension + 1);
  EXPECT_TRUE(biased->biasFeature().enabled());
  EXPECT_EQ(biased->biasFeature().index(), static_cast<uint32_t>(c.dimension));
  EXPECT_FALSE(plain->biasFeature().enabled());
  EXPECT_NE(biased->weights().weight(c.dimension), 0.0);
  for (int i = 0; i <= c.dimension; ++i)
    EXPECT_EQ(biased->weights().weight(i), plain->weights().weight(i)) << i;
  EXPECT_EQ(biased->alphaSize(), plain->alphaSize());

  // The model files differ by the bias line alone.
  ASSERT_TRUE(biased->save(dir.file("biased.model")).isOk());
  ASSERT_TRUE(plain->save(dir.file("plain.model")).isOk());
  EXPECT_EQ(readFile(dir.file("biased.model")),
            readFile(dir.file("plain.model")) + "bias: " + c.biasText + "\n");
}

// heart_scale and breast_cancer use indices 1 to 13 and 1 to 30.
INSTANTIATE_TEST_SUITE_P(MethodsAndSolvers, BiasTrainingTest,
                         ::testing::Values(Case{"heart_scale.train", 14, 1, 0, 1.0, "1"},
                                           Case{"heart_scale.train", 14, 1, 1, 1.0, "1"},
                                           Case{"heart_scale.train", 14, 1, 2, 1.0, "1"},
                                           Case{"heart_scale.train", 14, 2, 0, 1.0, "1"},
                                           Case{"heart_scale.train", 14, 2, 1, 1.0, "1"},
                                           Case{"heart_scale.train", 14, 2, 2, 1.0, "1"},
                                           Case{"breast_cancer.train", 31, 1, 0, 2.5, "2.5"},
                                           Case{"breast_cancer.train", 31, 2, 2, 2.5, "2.5"}),
                         [](const ::testing::TestParamInfo<Case>& caseInfo) {
                           std::string set = caseInfo.param.set;
                           set = set.substr(0, set.find('.'));
                           return set + "_s" + std::to_string(caseInfo.param.method) + "_S" +
                                  std::to_string(caseInfo.param.solver);
                         });

// Builds the index of dataFile at index, with the class files of labels 1 and -1.
void buildIndex(const std::string& dataFile, const std::string& index, int treeSize, int width) {
  RunResult grown = run(programPath("forestGrow"),
                        {dataFile, std::to_string(treeSize), std::to_string(width), index});
  ASSERT_EQ(grown.exitCode, 0) << grown.err;
  RunResult classes = run(programPath("forestClass"), {index, "1", "-1"});
  ASSERT_EQ(classes.exitCode, 0) << classes.err;
}

// Method 0 on the index of a data file against method 0 on the index of its explicit copy. The tree
// builder places instances by their angles, which the constant feature changes; trees of at most
// the tree width hold all their instances in a flat root block, so that both indexes have the same
// trees, and every search visits whole trees read from block files. The bootstrap of 50 comes from
// the random file; imbalanced training reads every positive from its class file.
TEST(IndexedBiasTrainingTest, EqualsTrainingOnTheIndexOfAnExplicitConstantFeature) {
  TempDir dir;
  const std::string data = dataPath("heart_scale.train");
  buildIndex(data, dir.file("index"), 10, 10);
  buildIndex(withExplicitFeature(dir, data, 14, "1"), dir.file("explicit.index"), 10, 10);
  for (int solver : {0, 1, 2}) {
    for (bool imbalanced : {false, true}) {
      SCOPED_TRACE("-S " + std::to_string(solver) + (imbalanced ? " -U 1" : ""));
      Param param;
      param.method = Method::kIndexed;
      param.solver = static_cast<Solver>(solver);
      param.epsilon = solver == 1 ? 0.001 : 0.1;
      param.boot_size = 50;
      param.select_num = 20;
      param.ratio = 1;
      param.stop_ratio = 0;
      param.imbalanced = imbalanced;
      param.training_file = dir.file("index");
      param.bias = 1;
      std::unique_ptr<LinearSVM> biased = train(param, 11);
      param.training_file = dir.file("explicit.index");
      param.bias = -1;
      std::unique_ptr<LinearSVM> plain = train(param, 11);
      ASSERT_TRUE(biased && plain);
      ASSERT_EQ(biased->dimension(), 15);
      ASSERT_EQ(plain->dimension(), 15);
      EXPECT_TRUE(biased->biasFeature().enabled());
      EXPECT_NE(biased->weights().weight(14), 0.0);
      for (int i = 0; i < 15; ++i)
        EXPECT_EQ(biased->weights().weight(i), plain->weights().weight(i)) << i;
      EXPECT_EQ(biased->alphaSize(), plain->alphaSize());
    }
  }
}

TEST(BiasModelTest, WithoutBiasTheModelIsTheOldOne) {
  for (double bias : {-1.0, 0.0}) {
    Param param;
    param.bias = bias;
    std::unique_ptr<LinearSVM> model;
    ASSERT_TRUE(createModel(param, 14, &model).isOk());
    EXPECT_EQ(model->dimension(), 14);
    EXPECT_FALSE(model->biasFeature().enabled());
  }
  Param param;
  param.bias = 1;
  std::unique_ptr<LinearSVM> model;
  EXPECT_EQ(createModel(param, 2147483647, &model).message(),
            "the bias feature (-B) does not fit: the data already uses the largest feature index");
}

// The bias feature takes the index after the data's largest one, in the numbering the model file is
// written with. Data whose largest index is 2147483646 leaves it no room below 2^31 - 1: every
// method refuses -B before it trains, and writes no model, although the features of such sparse
// data are renumbered densely while training. One index lower, the model is written and scored.
TEST(BiasModelTest, TheBiasFeatureMustFitTheModelFileOfEveryMethod) {
  TempDir dir;
  const auto writeData = [&](const std::string& name, long long largest) {
    std::string text;
    for (int k = 0; k < 20; ++k) {
      text += std::string(k % 2 ? "1" : "-1") + " 1:" + std::to_string(k / 20.0) + " 5:0.5 " +
              std::to_string(largest) + (k % 2 ? ":0.5\n" : ":-0.5\n");
    }
    writeFile(dir.file(name), text);
    return dir.file(name);
  };
  const std::string refused = writeData("largest.train", 2147483646);
  const std::string accepted = writeData("below.train", 2147483645);
  for (const std::string& data : {refused, accepted}) {
    ASSERT_EQ(run(programPath("forestGrow"), {data, "10", "2", data + ".index"}).exitCode, 0);
  }
  const std::vector<std::vector<std::string>> methods = {{"-s", "1"},
                                                         {"-s", "2"},
                                                         {"-s", "2", "-v", "2"},
                                                         {"-s", "2", "-l", "all"},
                                                         {"-s", "0"},
                                                         {"-s", "0", "-l", "all"}};
  for (const std::vector<std::string>& method : methods) {
    const std::string suffix = method[1] == "0" ? ".index" : "";
    std::vector<std::string> args = method;
    args.insert(args.end(), {"-B", "1", refused + suffix, dir.file("refused.model")});
    const RunResult fit = run(programPath("forestFit"), args);
    EXPECT_EQ(fit.exitCode, 1) << args[1];
    EXPECT_EQ(fit.err,
              "the bias feature (-B) does not fit: the data already uses the largest feature "
              "index\n")
        << args[1];
    EXPECT_EQ(fit.out, "") << args[1];
    EXPECT_FALSE(std::filesystem::exists(dir.file("refused.model"))) << args[1];
    if (method.size() > 2 && method[2] == "-v") continue;  // cross-validation writes no model
    args = method;
    args.insert(args.end(), {"-B", "1", accepted + suffix, dir.file("accepted.model")});
    ASSERT_EQ(run(programPath("forestFit"), args).exitCode, 0) << args[1];
    const RunResult scored = run(programPath("forestScore"),
                                 {accepted, dir.file("accepted.model"), dir.file("predictions")});
    EXPECT_EQ(scored.exitCode, 0) << scored.err;
  }
}

}  // namespace
