/*
 * Checks that the weights of a linear model stay equal to the sum of alpha times sign times
 * features over its stored instances, and that a model survives a trip through its file. The
 * training cases change alphas on instances of a few features and compare the weights with values
 * worked out by hand. The file cases save or write a model into a temporary directory and load it
 * into a second model, which starts with dimension 0 and takes dimension, class and weights from
 * the file.
 */
#include "model/linear_svm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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

// Recomputes the squared norm from the single weights, so that a squaredNormW that missed a change
// of the weights shows up as a difference.
double sumOfSquares(LinearSVM& model) {
  double sum = 0;
  for (int i = 0; i < model.dimension(); ++i)
    sum += model.weights().weight(i) * model.weights().weight(i);
  return sum;
}

TEST(LinearSVMTest, AlphasMoveTheWeights) {
  LinearSVM model(4, 100, 1);
  auto positive = makeInstance(0, 1, {{0, 1}, {2, 2}});
  auto negative = makeInstance(100, -1, {{2, 1}, {3, 1}});  // shares a bucket with the first
  model.updateAlpha(positive.get(), 0.5);
  model.updateAlpha(negative.get(), 2.0);
  EXPECT_EQ(model.alphaSize(), 2);
  EXPECT_EQ(model.getAlpha(negative.get()), 2.0);
  EXPECT_TRUE(model.isSV(positive.get()));
  // w = 0.5 (1, 0, 2, 0) - 2 (0, 0, 1, 1) = (0.5, 0, -1, -2); the second instance counts
  // negatively because its label is not the class.
  EXPECT_DOUBLE_EQ(model.weights().weight(0), 0.5);
  EXPECT_DOUBLE_EQ(model.weights().weight(2), -1.0);
  EXPECT_DOUBLE_EQ(model.weights().weight(3), -2.0);
  EXPECT_NEAR(model.squaredNormW(), sumOfSquares(model), 1e-12);
  EXPECT_DOUBLE_EQ(model.predict(positive.get()), 0.5 - 2.0);

  // Removing an instance takes its share out of the weights along with its alpha: weight 2 goes
  // from -1 back to 0.5 * 2 = 1.
  model.outlierRemove(negative.get());
  EXPECT_EQ(model.alphaSize(), 1);
  EXPECT_FALSE(model.isSV(negative.get()));
  EXPECT_NEAR(model.weights().weight(3), 0.0, 1e-15);
  EXPECT_NEAR(model.weights().weight(2), 1.0, 1e-15);
}

TEST(LinearSVMTest, TinyAlphasAreNotStoredAndTinyChangesLeaveWeights) {
  LinearSVM model(2, 10, 1);
  auto x = makeInstance(3, 1, {{1, 1}});
  model.updateAlpha(x.get(), 1e-12);
  EXPECT_EQ(model.alphaSize(), 0);
  EXPECT_EQ(model.weights().weight(1), 0.0);
  model.updateAlpha(x.get(), 0.25);
  // A change of 5e-13 is recorded in the alpha but is too small to touch the weights, so weight 1
  // stays at exactly 0.25.
  model.updateAlpha(x.get(), 0.25 + 5e-13);
  EXPECT_EQ(model.getAlpha(x.get()), 0.25 + 5e-13);
  EXPECT_EQ(model.weights().weight(1), 0.25);
  // Lowering a stored alpha to a tiny value drops the entry, so the instance stops being a support
  // vector.
  model.updateAlpha(x.get(), 1e-12);
  EXPECT_EQ(model.alphaSize(), 0);
  EXPECT_FALSE(model.isSV(x.get()));
}

TEST(LinearSVMTest, ScaleUpdateAndClear) {
  LinearSVM model(3, 10, 2);
  auto x = makeInstance(1, 2, {{0, 1}, {1, 2}});
  model.updateAlpha(x.get(), 1.0);
  model.scaleW(0.5);
  // w is (1, 2, 0) with squared norm 5; halving w multiplies that by 0.25.
  EXPECT_DOUBLE_EQ(model.squaredNormW(), 1.25);
  model.updateWeight(1.0, x->features.get());
  // updateWeight adds the features to the scaled weights: 0.5 * 2 + 1.0 * 2 = 3.
  EXPECT_DOUBLE_EQ(model.weights().weight(1), 3.0);
  EXPECT_NEAR(model.squaredNormW(), sumOfSquares(model), 1e-12);
  // Scaling by 0 must leave plain zero weights with factor 1, which a later scaleW(2) keeps at
  // zero.
  model.scaleW(0);
  EXPECT_EQ(model.squaredNormW(), 0.0);
  EXPECT_EQ(model.weights().scaleFactor(), 1.0);
  model.scaleW(2);
  EXPECT_EQ(model.weights().weight(0), 0.0);
  model.updateAlpha(x.get(), 3.0);
  // Clearing the alphas also zeroes the weights, while the capacity and the class stay.
  model.clearAlpha();
  EXPECT_EQ(model.alphaSize(), 0);
  EXPECT_EQ(model.squaredNormW(), 0.0);
  EXPECT_EQ(model.weights().weight(1), 0.0);
  EXPECT_EQ(model.alphaCap(), 10);
  EXPECT_EQ(model.getClassId(), 2);
}

TEST(LinearSVMTest, LabelsOtherThanTheClassAreNegative) {
  LinearSVM model(2, 10, 3);
  auto one = makeInstance(0, 1, {{0, 1}});
  auto minusOne = makeInstance(1, -1, {{1, 1}});
  EXPECT_EQ(model.y(one.get()), -1);
  EXPECT_EQ(model.y(minusOne.get()), -1);
  model.updateAlpha(one.get(), 1.0);
  EXPECT_EQ(model.weights().weight(0), -1.0);
}

TEST(LinearSVMTest, PredictUsesOnlyFeaturesBelowTheDimension) {
  LinearSVM model(2, 10, 1);
  auto x = makeInstance(0, 1, {{1, 2}});
  model.updateAlpha(x.get(), 1.0);
  // Index 4000000000 does not fit a signed 32-bit integer; a bound check done in int could see it
  // as negative and let it through. Only index 1 counts: weight 2 times value 1.
  auto test = makeInstance(5, 1, {{1, 1}, {2, 100}, {4000000000u, 100}});
  EXPECT_EQ(model.predict(test.get()), 2.0);
  auto empty = makeInstance(6, 1, {});
  EXPECT_EQ(model.predict(empty.get()), 0.0);
}

TEST(LinearSVMTest, SaveAndLoadKeepEveryWeightExactly) {
  TempDir dir;
  LinearSVM model(5, 10, -1);
  // 1/3 and 1e-7 have no exact short decimal form, and the scale by 0.9 below must be multiplied
  // into the saved values, as the loaded factor is 1.
  auto x = makeInstance(0, -1, {{0, 1.0 / 3}, {3, 0.5}, {4, 1e-7}});
  model.updateAlpha(x.get(), 0.7);
  model.scaleW(0.9);
  const std::string path = dir.file("model");
  ASSERT_TRUE(model.save(path).isOk());
  EXPECT_EQ(readFile(path).substr(0, 12), "class: -1\n5\n");

  LinearSVM loaded(100000);
  ASSERT_TRUE(loaded.load(path).isOk());
  EXPECT_EQ(loaded.getClassId(), -1);
  ASSERT_EQ(loaded.dimension(), 5);
  EXPECT_EQ(loaded.weights().scaleFactor(), 1.0);
  EXPECT_EQ(loaded.alphaSize(), 0);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(loaded.weights().weight(i), model.weights().weight(i));
  auto test = makeInstance(1, 1, {{0, 0.3}, {3, -2}, {4, 7}});
  EXPECT_EQ(loaded.predict(test.get()), model.predict(test.get()));
}

TEST(LinearSVMTest, ZeroModelFile) {
  TempDir dir;
  LinearSVM model(3, 10, 1);
  ASSERT_TRUE(model.save(dir.file("m")).isOk());
  // Zero weights are not written, so the weight line is empty but still ends in a newline.
  EXPECT_EQ(readFile(dir.file("m")), "class: 1\n3\n\n");
  LinearSVM loaded(10);
  ASSERT_TRUE(loaded.load(dir.file("m")).isOk());
  EXPECT_EQ(loaded.dimension(), 3);
  EXPECT_EQ(loaded.squaredNormW(), 0.0);
}

TEST(LinearSVMTest, HandWrittenModelFiles) {
  TempDir dir;
  writeFile(dir.file("m"), "class: +1\n4\n1:0.5 3:-2 \n");
  LinearSVM loaded(10);
  ASSERT_TRUE(loaded.load(dir.file("m")).isOk());
  EXPECT_EQ(loaded.getClassId(), 1);
  EXPECT_EQ(loaded.weights().weight(3), -2.0);
  EXPECT_EQ(loaded.squaredNormW(), 4.25);
}

TEST(LinearSVMTest, LoadErrorsNameTheFileAndLeaveTheModel) {
  TempDir dir;
  LinearSVM loaded(10);
  EXPECT_EQ(loaded.load(dir.file("absent")).message(), "read model fails");
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", ": missing the \"class: <label>\" header"},
      {"3\n0:1 \n", ": missing the \"class: <label>\" header"},
      {"class: one\n3\n", ": missing the \"class: <label>\" header"},
      {"class: 1\n", ": missing the dimension"},
      {"class: 1\n3\n0:1 3:1 \n", ": weight index 3 is not below the dimension 3"},
      {"class: 1\n3\n0:zz \n", ": cannot read the value of weight 0"},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("m"), c.text);
    EXPECT_EQ(loaded.load(dir.file("m")).message(), dir.file("m") + c.reason) << c.text;
    // A failed load keeps the initial dimension 0, even in the cases where the dimension 3 was
    // read before the fault.
    EXPECT_EQ(loaded.dimension(), 0);
  }
}

TEST(LinearSVMTest, SaveReportsAnUnwritablePath) {
  TempDir dir;
  LinearSVM model(3, 10, 1);
  const std::string path = dir.file("missing/model");
  // The directory above the file does not exist and is not created; the end of the message is the
  // system's own error text.
  EXPECT_EQ(model.save(path).message(), "cannot create " + path + ": No such file or directory");
}

}  // namespace
