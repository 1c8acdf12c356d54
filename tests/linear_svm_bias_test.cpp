// Models with a bias feature: predictions, the bias line of the model file, and files without it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "model/linear_svm.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

std::unique_ptr<Instance> makeInstance(int id, int label,
                                       std::initializer_list<IndexValuePair> pairs) {
  auto features = std::make_unique<simple_sparse_vector>();
  for (const IndexValuePair& p : pairs) features->push_back(p.index, p.value);
  return std::make_unique<Instance>(id, label, std::move(features));
}

// A model of data dimension 3 plus the bias feature at index 3, trained by two alphas on
// instances that carry the feature, as the trainer hands them over.
std::unique_ptr<LinearSVM> trainedBiasModel() {
  auto model = std::make_unique<LinearSVM>(4, 10, 1);
  model->setBias(2.0);
  auto positive = makeInstance(0, 1, {{0, 1.0}, {2, 0.5}});
  auto negative = makeInstance(1, -1, {{1, 1.0}});
  model->biasFeature().appendTo(positive.get());
  model->biasFeature().appendTo(negative.get());
  model->updateAlpha(positive.get(), 0.5);   // w += 0.5 (1, 0, 0.5, 2)
  model->updateAlpha(negative.get(), 0.25);  // w -= 0.25 (0, 1, 0, 2)
  return model;
}

TEST(LinearSVMBiasTest, PredictAddsTheBiasAndIgnoresFeaturesFromItsIndexOn) {
  auto model = trainedBiasModel();
  ASSERT_TRUE(model->biasFeature().enabled());
  EXPECT_EQ(model->biasFeature().index(), 3u);
  EXPECT_EQ(model->weights().weight(3), 0.5);  // 0.5 * 2 - 0.25 * 2

  // Decision value w . x + w_3 * 2 = 0.5 * 2 - 0.25 * 4 + 0.25 * 6 + 1.
  auto test = makeInstance(7, 1, {{0, 2.0}, {1, 4.0}, {2, 6.0}});
  EXPECT_EQ(model->predict(test.get()), 2.5);
  auto empty = makeInstance(8, 1, {});
  EXPECT_EQ(model->predict(empty.get()), 1.0);  // the intercept alone
  // Features training never saw, at the bias index and beyond, do not count.
  auto unseen = makeInstance(9, 1, {{0, 2.0}, {1, 4.0}, {2, 6.0}, {3, 100.0}, {12, -50.0}});
  EXPECT_EQ(model->predict(unseen.get()), 2.5);
  // An instance that already carries the bias feature scores the same.
  model->biasFeature().appendTo(test.get());
  EXPECT_EQ(model->predict(test.get()), 2.5);
}

TEST(LinearSVMBiasTest, SetBiasAtOrBelowZeroRemovesIt) {
  auto model = trainedBiasModel();
  model->setBias(0.0);
  EXPECT_FALSE(model->biasFeature().enabled());
  auto x = makeInstance(7, 1, {{0, 2.0}, {3, 4.0}});
  EXPECT_EQ(model->predict(x.get()), 0.5 * 2 + 0.5 * 4);  // index 3 is an ordinary feature again
}

TEST(LinearSVMBiasTest, ModelFileCarriesTheBiasLineAfterTheWeights) {
  TempDir dir;
  auto model = trainedBiasModel();
  ASSERT_TRUE(model->save(dir.file("m")).isOk());
  EXPECT_EQ(readFile(dir.file("m")), "class: 1\n4\n0:0.5 1:-0.25 2:0.25 3:0.5 \nbias: 2\n");

  LinearSVM loaded(1000);
  ASSERT_TRUE(loaded.load(dir.file("m")).isOk());
  ASSERT_TRUE(loaded.biasFeature().enabled());
  EXPECT_EQ(loaded.biasFeature().index(), 3u);
  EXPECT_EQ(loaded.biasFeature().value(), 2.0);
  auto unseen = makeInstance(9, -1, {{0, 2.0}, {1, 4.0}, {2, 6.0}, {3, 100.0}});
  EXPECT_EQ(loaded.predict(unseen.get()), 2.5);

  // Bias values keep every digit through the file.
  model->setBias(1.0 / 3);
  ASSERT_TRUE(model->save(dir.file("third")).isOk());
  ASSERT_TRUE(loaded.load(dir.file("third")).isOk());
  EXPECT_EQ(loaded.biasFeature().value(), 1.0 / 3);
}

TEST(LinearSVMBiasTest, ThreeLineReadersStopAtTheBiasLine) {
  // A reader that knows only the weight section reads the dimension and every weight of a file with
  // a bias line, and treats the bias feature as an ordinary one.
  std::istringstream in("4\n0:0.5 3:-1 \nbias: 1\n");
  std::unique_ptr<WeightVector> weights;
  std::string trailer;
  ASSERT_TRUE(WeightVector::read(in, "m", &weights, &trailer).isOk());
  EXPECT_EQ(weights->dimension(), 4u);
  EXPECT_EQ(weights->weight(3), -1.0);
  EXPECT_EQ(trailer, "bias: 1\n");
}

TEST(LinearSVMBiasTest, FilesWithoutTheBiasLineScoreExactlyAsBefore) {
  TempDir dir;
  // The last index is an ordinary feature; text after the weights that is not a bias line is
  // ignored, as it always was.
  const char* files[] = {"class: 1\n4\n0:0.5 3:-1 \n", "class: 1\n4\n0:0.5 3:-1",
                         "class: 1\n4\n0:0.5 3:-1 \nnote: x\n", "class: 1\n4\n0:0.5 3:-1 \n\n",
                         "class: 1\n4\n0:0.5 3:-1 \nbiased: 1\n"};
  for (const char* text : files) {
    writeFile(dir.file("m"), text);
    LinearSVM loaded(10);
    ASSERT_TRUE(loaded.load(dir.file("m")).isOk()) << text;
    EXPECT_FALSE(loaded.biasFeature().enabled()) << text;
    auto x = makeInstance(0, 1, {{0, 2.0}, {3, 3.0}, {9, 7.0}});
    EXPECT_EQ(loaded.predict(x.get()), 0.5 * 2 - 1.0 * 3) << text;
    auto empty = makeInstance(1, 1, {});
    EXPECT_EQ(loaded.predict(empty.get()), 0.0) << text;
  }
}

TEST(LinearSVMBiasTest, MalformedBiasLinesNameTheFileAndLeaveTheModel) {
  TempDir dir;
  const std::string bad = ": the bias line does not give a finite value above 0";
  struct Case {
    const char* text;
    std::string reason;
  };
  const Case cases[] = {
      {"class: 1\n2\n0:1 \nbias: 0\n", bad},
      {"class: 1\n2\n0:1 \nbias: -1\n", bad},
      {"class: 1\n2\n0:1 \nbias: x\n", bad},
      {"class: 1\n2\n0:1 \nbias:\n", bad},
      {"class: 1\n2\n0:1 \nbias: 1x\n", bad},
      {"class: 1\n2\n0:1 \nbias: nan\n", bad},
      {"class: 1\n2\n0:1 \nbias: inf\n", bad},
      {"class: 1\n0\n\nbias: 1\n", ": a bias line needs a dimension of at least 1"},
  };
  LinearSVM loaded(10);
  writeFile(dir.file("good"), "class: 3\n2\n1:4 \n");
  ASSERT_TRUE(loaded.load(dir.file("good")).isOk());
  for (const Case& c : cases) {
    writeFile(dir.file("m"), c.text);
    EXPECT_EQ(loaded.load(dir.file("m")).message(), dir.file("m") + c.reason) << c.text;
    EXPECT_EQ(loaded.getClassId(), 3) << c.text;
    EXPECT_FALSE(loaded.biasFeature().enabled()) << c.text;
    EXPECT_EQ(loaded.weights().weight(1), 4.0) << c.text;
  }
  // Accepted forms: a leading plus, no blank after the colon, more lines after it.
  writeFile(dir.file("m"), "class: 1\n2\n1:1 \nbias:+0.5\nmore: 1\n");
  ASSERT_TRUE(loaded.load(dir.file("m")).isOk());
  EXPECT_EQ(loaded.biasFeature().value(), 0.5);
}

}  // namespace
