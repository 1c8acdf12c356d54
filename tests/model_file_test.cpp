/*
 * Saves small hand-built models, alone or several to a file, and checks both the exact text
 * written and what loading gives back. The single-class text is the yardstick: a multiclass file
 * must equal its classes line followed by those texts, and a streamed file must equal one written
 * from models held together. Loading is then checked in the other direction, for both kinds of
 * file and for malformed text, where the message has to point at the right place. Each test works
 * in its own temporary directory.
 */
#include "model/model_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

// A model of class classId and dimension 4 with weights 1/3 at index 0 and -classId at index 2.
std::unique_ptr<LinearSVM> modelOfClass(int classId, double bias = 0) {
  auto model = std::make_unique<LinearSVM>(4, 10, classId);
  model->weights().setWeight(0, 1.0 / 3);
  // The negated label makes models of different classes differ in their weights as well as in
  // their class line. Indices 1 and 3 are never set, which lets the tests see how zero weights are
  // written.
  model->weights().setWeight(2, -classId);
  model->setBias(bias);
  return model;
}

TEST(ModelFileTest, MulticlassFileIsAHeaderAndTheSingleClassFilesInOrder) {
  TempDir dir;
  auto a = modelOfClass(3);
  auto b = modelOfClass(-1, 2.5);
  ASSERT_TRUE(a->save(dir.file("a")).isOk());
  ASSERT_TRUE(b->save(dir.file("b")).isOk());
  ASSERT_TRUE(saveMulticlassModelFile(dir.file("m"), {a.get(), b.get()}).isOk());
  EXPECT_EQ(readFile(dir.file("m")),
            "classes: 3 -1\n" + readFile(dir.file("a")) + readFile(dir.file("b")));
  // Spells the text out once, since the comparison above would also hold if both writers shared a
  // mistake. For class -1 the weight at index 2 is -(-1) = 1. The unset indices 1 and 3 do not
  // appear, and a space follows the last weight.
  EXPECT_EQ(readFile(dir.file("b")), "class: -1\n4\n0:0.3333333333333333 2:1 \nbias: 2.5\n");
}

// The classes are asked for one at a time, each after the one before is written, so a source may
// let each model go at its next call; a source that fails leaves the earlier file as it was.
TEST(ModelFileTest, StreamedMulticlassFileAsksForOneClassAtATime) {
  TempDir dir;
  const std::vector<int> labels = {3, -1, 7};
  std::vector<LinearSVM*> all;
  std::vector<std::unique_ptr<LinearSVM>> owned;
  for (int label : labels) {
    owned.push_back(modelOfClass(label));
    all.push_back(owned.back().get());
  }
  ASSERT_TRUE(saveMulticlassModelFile(dir.file("whole"), all).isOk());
  // Declared outside the callback so that the model outlives the call that hands out its pointer.
  // Assigning the next model destroys the previous one, so a writer that still used an earlier
  // pointer would read freed memory.
  std::unique_ptr<LinearSVM> current;
  std::vector<std::size_t> asked;
  ASSERT_TRUE(streamMulticlassModelFile(dir.file("streamed"), labels,
                                        [&](std::size_t c, LinearSVM** model) {
                                          asked.push_back(c);
                                          current = modelOfClass(labels[c]);
                                          *model = current.get();
                                          return Status::ok();
                                        })
                  .isOk());
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(readFile(dir.file("streamed")), readFile(dir.file("whole")));

  const Status failed = streamMulticlassModelFile(
      dir.file("streamed"), labels, [&](std::size_t c, LinearSVM** model) {
        // Fails at the second class, when the model of class 3 has already been handed over, so
        // the writer has had a chance to produce part of a file.
        if (c == 1) return Status::error("class -1 cannot be trained");
        current = modelOfClass(labels[c]);
        *model = current.get();
        return Status::ok();
      });
  EXPECT_EQ(failed.message(), "class -1 cannot be trained");
  // The first run left this file equal to the whole one. A file cut short after class 3 would lack
  // two blocks and differ.
  EXPECT_EQ(readFile(dir.file("streamed")), readFile(dir.file("whole")));
}

TEST(ModelFileTest, LoadsBothKindsExactly) {
  TempDir dir;
  // One model has a bias and the other has none, so the load must keep the two cases apart within
  // one file.
  auto a = modelOfClass(3, 1);
  auto b = modelOfClass(7);
  ASSERT_TRUE(saveMulticlassModelFile(dir.file("m"), {a.get(), b.get()}).isOk());
  ModelFile file;
  ASSERT_TRUE(loadModelFile(dir.file("m"), 10, &file).isOk());
  EXPECT_TRUE(file.multiclass);
  ASSERT_EQ(file.models.size(), 2u);
  EXPECT_EQ(file.models[0]->getClassId(), 3);
  EXPECT_EQ(file.models[1]->getClassId(), 7);
  EXPECT_TRUE(file.models[0]->biasFeature().enabled());
  EXPECT_FALSE(file.models[1]->biasFeature().enabled());
  // Written again, the blocks are the single-class files byte for byte.
  ASSERT_TRUE(file.models[0]->save(dir.file("a")).isOk());
  ASSERT_TRUE(a->save(dir.file("a0")).isOk());
  EXPECT_EQ(readFile(dir.file("a")), readFile(dir.file("a0")));
  // Exact equality is meant: 1/3 must come back as the same double from its 16 written digits, and
  // the indices left out of the text must read as 0.
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(file.models[1]->weights().weight(i), b->weights().weight(i));

  ASSERT_TRUE(b->save(dir.file("single")).isOk());
  ModelFile single;
  ASSERT_TRUE(loadModelFile(dir.file("single"), 10, &single).isOk());
  EXPECT_FALSE(single.multiclass);
  ASSERT_EQ(single.models.size(), 1u);
  EXPECT_EQ(single.models[0]->getClassId(), 7);
}

TEST(ModelFileTest, MalformedMulticlassFilesNameFileAndLine) {
  TempDir dir;
  const std::string path = dir.file("m");
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"classes:\n", ":1: the classes line lists no class"},
      {"classes: 1 x\n", ":1: class label \"x\" is not a whole number"},
      {"classes: 1 2 1\n", ":1: class 1 is listed twice"},
      {"classes: 1\n3\nclass: 1\n2\n\n", ":2: expected a \"class: <label>\" line"},
      {"classes: 1 2\nclass: 1\n2\n\n",
       ": the classes line lists 2 classes, the file holds 1 class blocks"},
      {"classes: 1 2\nclass: 2\n2\n\nclass: 1\n2\n\n",
       ":2: the block of class 2 stands where the classes line lists class 1"},
      {"classes: 1 2\nclass: 1\n2\n0:1 \nclass: 2\n2\n0:1 5:1 \n",
       ":5: weight index 5 is not below the dimension 2"},
      {"classes: 1\nclass: 1\n", ":2: missing the dimension"},
  };
  for (const Case& c : cases) {
    writeFile(path, c.text);
    ModelFile file;
    EXPECT_EQ(loadModelFile(path, 10, &file).message(), path + c.reason) << c.text;
    // A failed load must leave no models behind, even when blocks before the bad one were well
    // formed, as in the case with weight index 5.
    EXPECT_TRUE(file.models.empty());
  }
  ModelFile file;
  EXPECT_EQ(loadModelFile(dir.file("absent"), 10, &file).message(), "read model fails");
}

}  // namespace
