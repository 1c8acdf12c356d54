// The two block layouts of an index, one packed file per tree and one file per block, hold the
// same tree: training from either gives the same model, byte for byte, and so does an index
// assembled from ranges of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

RunResult forestGrow(const std::string& layout, const std::vector<std::string>& args) {
  const ScopedEnvironmentVariable setting("FOREST_LAYOUT", layout);
  return run(programPath("forestGrow"), args);
}

// The model forestFit trains from index (method 0) with a fixed seed, so that the bootstrap
// sample and the order of the tree searches are those of every other run.
std::string trainedModel(const TempDir& dir, const std::string& index, const std::string& name) {
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  const RunResult fit =
      run(programPath("forestFit"), {"-s", "0", "-m", "300", "-b", "100", index, dir.file(name)});
  EXPECT_EQ(fit.exitCode, 0) << fit.err;
  return readFile(dir.file(name));
}

TEST(BlockLayoutTest, BothLayoutsTrainToTheSameModelOnTheSharedSets) {
  for (const char* set :
       {"heart_scale.train", "breast_cancer.train", "digits.train", "manpages.train"}) {
    SCOPED_TRACE(set);
    TempDir dir;
    for (const char* layout : {"packed", "files"}) {
      const RunResult grown = forestGrow(
          layout, {dataPath(set), "200", "10", dir.file(std::string(layout) + ".index")});
      ASSERT_EQ(grown.exitCode, 0) << grown.err;
    }
    EXPECT_TRUE(fs::exists(dir.file("packed.index/tree0/blocks")));
    EXPECT_TRUE(fs::exists(dir.file("files.index/tree0/r")));
    const std::string packed = trainedModel(dir, dir.file("packed.index"), "packed.model");
    const std::string files = trainedModel(dir, dir.file("files.index"), "files.model");
    EXPECT_FALSE(packed.empty());
    EXPECT_TRUE(packed == files);
  }
}

// Each tree's metadata names its layout, so ranges built in different layouts make one index whose
// trees keep theirs.
TEST(BlockLayoutTest, RangesOfBothLayoutsAssembleIntoAnIndexThatTrainsAsTheWholeOne) {
  TempDir dir;
  const std::string data = dataPath("digits.train");  // 1437 instances: 15 trees of 100
  ASSERT_EQ(forestGrow("packed", {data, "100", "10", dir.file("whole")}).exitCode, 0);
  const struct {
    const char* range;
    const char* layout;
  } ranges[] = {{"0:6", "files"}, {"7:99", "packed"}};
  fs::create_directory(dir.file("parts"));
  for (const auto& range : ranges) {
    const ScopedEnvironmentVariable trees("FOREST_TREES", range.range);
    const RunResult built = forestGrow(
        range.layout, {data, "100", "10", dir.file(std::string("parts/") + range.range)});
    ASSERT_EQ(built.exitCode, 0) << built.err;
  }
  RunResult assembled;
  {
    const ScopedEnvironmentVariable parts("FOREST_PARTS", dir.file("parts"));
    assembled = run(programPath("forestGrow"), {data, "100", "10", dir.file("index")});
  }
  ASSERT_EQ(assembled.exitCode, 0) << assembled.err;
  EXPECT_TRUE(fs::exists(dir.file("index/tree6/r")));
  EXPECT_FALSE(fs::exists(dir.file("index/tree6/blocks")));
  EXPECT_TRUE(fs::exists(dir.file("index/tree7/blocks")));
  EXPECT_EQ(readFile(dir.file("index/metainfo.txt")), readFile(dir.file("whole/metainfo.txt")));
  EXPECT_EQ(readFile(dir.file("index/random")), readFile(dir.file("whole/random")));
  EXPECT_TRUE(trainedModel(dir, dir.file("index"), "assembled.model") ==
              trainedModel(dir, dir.file("whole"), "whole.model"));
}

TEST(BlockLayoutTest, AnUnknownLayoutIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  const RunResult result =
      forestGrow("zipped", {dataPath("heart_scale"), "100", "3", dir.file("i")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "FOREST_LAYOUT must be packed or files, not \"zipped\"\n");
  EXPECT_FALSE(fs::exists(dir.file("i")));
}

}  // namespace

namespace {

// A packed tree keeps its file open for the whole run: an index of more trees than the soft limit
// on open files still trains (the limit is raised to the hard one), to the same model.
TEST(BlockLayoutTest, AnIndexOfMoreTreesThanTheSoftLimitOnOpenFilesTrains) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
  TempDir dir;
  ASSERT_EQ(forestGrow("packed", {dataPath("digits.train"), "10", "4", dir.file("index")}).exitCode,
            0);
  ASSERT_TRUE(fs::exists(dir.file("index/tree143")));
  const std::string unlimited = trainedModel(dir, dir.file("index"), "unlimited.model");
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  const RunResult limited =
      run("/usr/bin/prlimit", {"--nofile=40:4096", programPath("forestFit"), "-s", "0", "-m", "300",
                               "-b", "100", dir.file("index"), dir.file("limited.model")});
  ASSERT_EQ(limited.exitCode, 0) << limited.err;
  EXPECT_TRUE(readFile(dir.file("limited.model")) == unlimited);
}

}  // namespace
