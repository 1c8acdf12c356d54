/*
 * Reads the same generated text with one thread and with four and demands identical results, down
 * to the wording of an error. The one-thread read serves as the reference, both for separate
 * instances and for the contiguous array. Another test skips files and hands over data built in
 * memory in both forms, then appends the bias feature and checks that the two look alike from
 * outside. Files are written to a temporary directory made by each test that needs one.
 */
#include "train/training_data.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "train/in_memory_methods.h"
#include "train/param.h"

using namespace forest;

namespace {

using namespace testing_support;

// 9000 lines, a comment among them: a plain file of three pieces of 4096 instances.
std::string manyLines() {
  // For i = 0 the line is "-1 1:0 20:0.5", for i = 8999 it is "1 4:8999 9019:0.5". The first index
  // stays within 1 to 13 and the second starts at 20, so indices ascend on every line, and the
  // value i makes each line recognisable.
  std::string text = "# header\n";
  for (int i = 0; i < 9000; ++i) {
    text += std::to_string(i % 3 - 1) + " " + std::to_string(i % 13 + 1) + ":" + std::to_string(i) +
            " " + std::to_string(i % 9000 + 20) + ":0.5\n";
    // This comment follows instance 5000, so from there on line numbers and instance numbers drift
    // one further apart. A reader that counted it as an instance would miss the size of 9000.
    if (i == 5000) text += "# note\n";
  }
  return text;
}

TEST(TrainingDataTest, APlainFileReadOnSeveralThreadsHoldsWhatOneReaderReads) {
  TempDir dir;
  writeFile(dir.file("data"), manyLines());
  writeFile(dir.file("data.gz"), gzipped(manyLines()));
  TrainingData one;
  ASSERT_TRUE(one.read(dir.file("data"), 1, 1).isOk());
  ASSERT_EQ(one.instances().size(), 9000u);
  // The last instance has the largest index, 8999 + 20 = 9019, and the dimension is one more
  // because index 0 counts too.
  EXPECT_EQ(one.dimension(), 9020);
  for (const char* file : {"data", "data.gz"}) {
    SCOPED_TRACE(file);
    TrainingData many;
    ASSERT_TRUE(many.read(dir.file(file), 1, 4).isOk());
    // The sizes must agree before the loop, which uses one index for both containers.
    ASSERT_EQ(many.instances().size(), one.instances().size());
    EXPECT_EQ(many.dimension(), one.dimension());
    for (std::size_t i = 0; i < one.instances().size(); ++i) {
      const Instance& a = *one.instances()[i];
      const Instance& b = *many.instances()[i];
      ASSERT_EQ(b.instanceId, a.instanceId);
      ASSERT_EQ(b.label, a.label);
      ASSERT_EQ(b.features->size(), a.features->size()) << i;
      for (std::size_t k = 0; k < a.features->size(); ++k) {
        ASSERT_EQ(b.features->pairs()[k].index, a.features->pairs()[k].index) << i;
        ASSERT_EQ(b.features->pairs()[k].value, a.features->pairs()[k].value) << i;
      }
      // The room for the bias feature is kept on every thread.
      ASSERT_GE(b.features->pairs().capacity(), b.features->size() + 1) << i;
    }
  }
}

TEST(TrainingDataTest, AContiguousReadOnSeveralThreadsHoldsTheArrayOfOneReader) {
  TempDir dir;
  writeFile(dir.file("data"), manyLines());
  TrainingData one;
  TrainingData many;
  ASSERT_TRUE(one.readContiguous(dir.file("data"), 1).isOk());
  ASSERT_TRUE(many.readContiguous(dir.file("data"), 4).isOk());
  ASSERT_EQ(many.array().size(), 9000);
  ASSERT_EQ(many.array().size(), one.array().size());
  EXPECT_EQ(many.dimension(), one.dimension());
  for (int i = 0; i < one.array().size(); ++i) {
    ASSERT_EQ(many.array().label(i), one.array().label(i)) << i;
    ASSERT_EQ(many.array().squaredNorm(i), one.array().squaredNorm(i)) << i;
    const FeatureSpan a = one.array().features(i);
    const FeatureSpan b = many.array().features(i);
    ASSERT_EQ(b.size(), a.size()) << i;
    for (std::size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(b.begin()[k].index, a.begin()[k].index) << i;
      ASSERT_EQ(b.begin()[k].value, a.begin()[k].value) << i;
    }
  }
}

TEST(TrainingDataTest, InstancesBuiltInMemoryAreTakenOverWithTheBiasFeatureOfEitherKind) {
  // What a caller without a file hands over: two instances of dimension 4, the second empty.
  const IndexValuePair pairs[] = {{0, 1.5}, {3, -2.0}};
  Param param;
  param.bias = 2.0;

  InstanceArray array;
  array.append(1, FeatureSpan(pairs, pairs + 2));
  // The empty span covers an instance without features: after the bias is appended it must hold
  // exactly that one feature.
  array.append(-1, FeatureSpan());
  TrainingData packed;
  packed.adopt(std::move(array), 4);
  ASSERT_TRUE(appendBiasFeature(param, &packed).isOk());

  std::deque<Instance*> instances;
  for (int i = 0; i < 2; ++i) {
    auto features = std::make_unique<simple_sparse_vector>();
    if (i == 0) features->mutablePairs().assign(pairs, pairs + 2);
    // The test never deletes these instances; ownership goes along with the deque into adopt.
    instances.push_back(new Instance(i, i == 0 ? 1 : -1, std::move(features)));
  }
  TrainingData own;
  own.adopt(std::move(instances), 4);
  ASSERT_TRUE(appendBiasFeature(param, &own).isOk());

  for (const TrainingData* data : {&packed, &own}) {
    // The dimension stays 4 although the bias feature now sits at index 4, so the bias is not
    // counted in it.
    EXPECT_EQ(data->dimension(), 4);
    EXPECT_EQ(data->labels(), (std::vector<int>{1, -1}));
    EXPECT_EQ(data->featureMap(), nullptr);
    // The bias feature sits at the dimension, after the data's own features.
    const InstanceView first = data->view(0);
    ASSERT_EQ(first.features.size(), 3u);
    EXPECT_EQ(first.features.begin()[2].index, 4u);
    EXPECT_EQ(first.features.begin()[2].value, 2.0);
    // The stored norm has to follow the appended feature: 2.25 + 4 + 4 = 10.25, where the last 4
    // is the bias.
    EXPECT_EQ(first.squaredNorm, 1.5 * 1.5 + 2.0 * 2.0 + 2.0 * 2.0);
    ASSERT_EQ(data->view(1).features.size(), 1u);
  }
}

TEST(TrainingDataTest, OfTwoBadLinesInDifferentPiecesTheFirstIsNamedOnAnyThreadCount) {
  TempDir dir;
  std::string text = manyLines();
  // Line 8000 (third piece) and then line 3000 (first piece) lose their label.
  for (int line : {8000, 3000}) {
    std::size_t offset = 0;
    // Skipping line - 1 newlines leaves offset on the first character of the wanted line. The
    // inserted "x" adds no newline, so the first insertion does not shift the number of the second
    // line.
    for (int i = 1; i < line; ++i) offset = text.find('\n', offset) + 1;
    text.insert(offset, "x");
  }
  writeFile(dir.file("bad"), text);
  for (int threads : {1, 4}) {
    TrainingData data;
    const Status status = data.read(dir.file("bad"), 0, threads);
    EXPECT_EQ(status.message(), dir.file("bad") + ":3000: label \"x0\" is not an integer")
        << threads;
    TrainingData array;
    EXPECT_EQ(array.readContiguous(dir.file("bad"), threads).message(), status.message());
  }
}

}  // namespace
