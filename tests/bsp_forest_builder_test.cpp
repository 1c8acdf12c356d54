/*
 * Builds small indexes from generated data files and checks what ends up on disk and in the
 * progress output. Instances are cut into trees in file order, and the random file takes whole
 * trees from the front until the sample size is reached, so the expected identifiers follow from
 * arithmetic alone. Ranges of trees built apart must assemble into the same files as one whole
 * build. The remaining tests cover the progress log, the memory budget and builds that fail. The
 * index directory has to exist before a build starts, so the tests create it first.
 */
#include "index/bsp_forest_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "index/forest_assembly.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

// Every record of a random file, in file order.
std::vector<int> randomFileIds(const std::string& path) {
  // Looking ahead before each record tells a clean end from a cut one: at the end of the file the
  // loop stops without a failed read, while a partial record makes the read fail and trips the
  // expectation below. A file that cannot be opened trips it too.
  std::ifstream in(path, std::ios::binary);
  std::vector<int> ids;
  Instance x;
  while (in.peek() != std::ifstream::traits_type::eof() && in >> x) ids.push_back(x.instanceId);
  EXPECT_FALSE(in.fail()) << "random file ends inside a record";
  return ids;
}

// A tree is copied whole if its first instance lies below the sample size. With trees of 4 and a
// sample of 10, the tree starting at 8 still counts and brings instances 8 to 11, which gives 12
// records.
TEST(BSPForestBuilderTest, RandomFileHoldsWholeFirstChunksUntilTheSampleSizeIsReached) {
  const struct {
    int instances;
    int treeSize;
    int sampleSize;
    int expectedInRandom;
  } cases[] = {
      {30, 4, 10, 12},   // chunks start at 0, 4, 8: all below 10
      {30, 5, 10, 10},   // the chunk starting at 10 is left out
      {30, 40, 10, 30},  // one chunk, larger than the sample size
      {7, 3, 100, 7},    // the whole file
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < c.instances; ++i)
      data += std::to_string(i % 3) + " 1:" + std::to_string(i + 1) + "\n";
    writeFile(dir.file("data"), data);
    std::filesystem::create_directory(dir.file("index"));
    BSPForestBuilder builder(dir.file("data"), c.treeSize, 2, dir.file("index"), c.sampleSize);
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());

    // Identifiers are positions in the data file counted from 0, so the sample is a run from 0
    // upwards without gaps.
    std::vector<int> expected(c.expectedInRandom);
    for (int i = 0; i < c.expectedInRandom; ++i) expected[i] = i;
    EXPECT_EQ(randomFileIds(dir.file("index/random")), expected)
        << c.instances << " / " << c.treeSize;
    // Rounds up, since the last tree may be smaller: 30 instances in trees of 4 give 33 / 4 = 8
    // trees, the last one holding 2.
    const int trees = (c.instances + c.treeSize - 1) / c.treeSize;
    EXPECT_EQ(builder.treeCount(), trees);
    std::string lines;
    for (int k = 0; k < trees; ++k) lines += "Tree " + std::to_string(k) + " built.\n";
    EXPECT_EQ(progress.str(), lines);
  }
}

TEST(BSPForestBuilderTest, RangesKeepTheRandomRecordsOfTheirTreesSoThatAssemblyJoinsThemInOrder) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 30; ++i)
    data += std::to_string(i % 2) + " 1:" + std::to_string(i + 1) + " 3:1\n";
  writeFile(dir.file("data"), data);
  // Trees of 4 with a sample of 10: trees 0, 1 and 2 (instances 0 to 11) are in the random file.
  const struct {
    // Both ends of a range are included. Trees 2 to 5 hold instances 8 to 23, but only tree 2
    // starts below 10, so that part keeps 8 to 11. Trees 6 and 7 start at 24 and 28 and leave
    // their random file empty.
    TreeRange range;
    int firstInRandom;
    int inRandom;
  } ranges[] = {{{0, 1}, 0, 8}, {{2, 5}, 8, 4}, {{6, 7}, 0, 0}};
  std::filesystem::create_directory(dir.file("parts"));
  for (const auto& r : ranges) {
    const std::string part = dir.file("parts/" + std::to_string(r.range.first));
    std::filesystem::create_directory(part);
    BSPForestBuilder builder(dir.file("data"), 4, 2, part, 10);
    builder.setTreeRange(r.range);
    // With two threads trees may finish out of order; the records of the random file must still
    // follow the order of the trees.
    builder.setThreads(2);
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());
    std::vector<int> expected(r.inRandom);
    for (int i = 0; i < r.inRandom; ++i) expected[i] = r.firstInRandom + i;
    EXPECT_EQ(randomFileIds(part + "/random"), expected) << r.range.first;
  }
  std::filesystem::create_directory(dir.file("index"));
  // The parts lie in directories named 0, 2 and 6 after their first trees. Joining their random
  // files in tree order gives 0 to 7 and then 8 to 11, the sample of a whole build.
  ASSERT_TRUE(assembleIndex(dir.file("data"), 4, 2, dir.file("parts"), dir.file("index")).isOk());
  std::vector<int> sample(12);
  for (int i = 0; i < 12; ++i) sample[i] = i;
  EXPECT_EQ(randomFileIds(dir.file("index/random")), sample);

  std::filesystem::create_directory(dir.file("whole"));
  BSPForestBuilder whole(dir.file("data"), 4, 2, dir.file("whole"), 10);
  std::ostringstream progress;
  ASSERT_TRUE(whole.build(progress).isOk());
  // Besides the two files of the whole index, this compares a tree from the middle part and the
  // last tree, which comes from the part without random records.
  for (const char* file : {"random", "metainfo.txt", "tree7/metainfo.txt", "tree3/r"}) {
    EXPECT_EQ(readFile(dir.file(std::string("index/") + file)),
              readFile(dir.file(std::string("whole/") + file)))
        << file;
  }
}

// Five instances in trees of 2 make three trees, the last with one instance. The log counts trees
// from 1, unlike the progress stream, and leaves out the total for compressed data.
TEST(BSPForestBuilderTest, ProgressLogTellsTreesOfAllAndInstancesSoFar) {
  TempDir dir;
  const std::string text = "1 1:1\n-1 2:1\n1 3:1\n1 1:2\n-1 2:3\n";
  writeFile(dir.file("data"), text);
  writeFile(dir.file("data.gz"), gzipped(text));  // cannot be counted ahead
  for (const char* name : {"data", "data.gz"}) {
    SCOPED_TRACE(name);
    const std::string index = dir.file(std::string(name) + ".index");
    std::filesystem::create_directory(index);
    BSPForestBuilder builder(dir.file(name), 2, 2, index);
    std::ostringstream out;
    ProgressLog log(out, 0.0);  // a line after every tree
    builder.setProgressLog(&log);
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());
    EXPECT_EQ(out.str(),
              std::string(name) == "data.gz"
                  ? "Tree 1 built. 2 instances so far.\nTree 2 built. 4 instances so far.\n"
                    "Tree 3 built. 5 instances so far.\n"
                  : "Tree 1 of 3 built. 2 instances so far.\nTree 2 of 3 built. 4 instances so "
                    "far.\nTree 3 of 3 built. 5 instances so far.\n");
  }
}

TEST(BSPForestBuilderTest, ProgressLogTellsTheBudgetAndTheTreesAtOnceAndAStretchBeyondIt) {
  TempDir dir;
  const std::string text = "1 1:1\n-1 2:1\n1 3:1\n1 1:2\n-1 2:3\n";
  writeFile(dir.file("data"), text);
  writeFile(dir.file("data.gz"), gzipped(text));
  // The budget is widened to 64 bits before the shift, as 5 times 2^30 does not fit an int. The
  // second case allows 4 threads but only 1000 bytes: the build must go on one tree at a time and
  // warn once, not fail.
  const struct {
    const char* data;
    uint64_t budget;
    int threads;  // one tree at a time either way, whatever the timing
    std::string log;
  } cases[] = {
      {"data", uint64_t(5) << 30, 1,
       "Tree 1 of 3 built. 2 instances so far. Memory budget 5.0 GB, 1 tree at once.\n"
       "Tree 2 of 3 built. 4 instances so far. Memory budget 5.0 GB, 1 tree at once.\n"
       "Tree 3 of 3 built. 5 instances so far. Memory budget 5.0 GB, 1 tree at once.\n"},
      {"data.gz", 1000, 4,
       "warning: a stretch of 2 instances takes more memory than the budget of 1000 B leaves for "
       "it: the trees are built one at a time, beyond the budget\n"
       "Tree 1 built. 2 instances so far. Memory budget 1000 B, 1 tree at once.\n"
       "Tree 2 built. 4 instances so far. Memory budget 1000 B, 1 tree at once.\n"
       "Tree 3 built. 5 instances so far. Memory budget 1000 B, 1 tree at once.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string index = dir.file(std::string(c.data) + ".index");
    std::filesystem::create_directory(index);
    BSPForestBuilder builder(dir.file(c.data), 2, 2, index);
    builder.setThreads(c.threads);
    builder.setMemoryBudget(c.budget);
    std::ostringstream out;
    ProgressLog log(out, 0.0);
    builder.setProgressLog(&log);
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());
    EXPECT_EQ(out.str(), c.log);
  }
}

// The bad line is the fourth, so it falls into the second tree. Tree 0 is complete by then and
// stays on disk, but the metadata of the whole index must be missing, so that the directory does
// not look like a finished index.
TEST(BSPForestBuilderTest, MalformedLineStopsTheBuildWithoutGlobalMetadata) {
  TempDir dir;
  writeFile(dir.file("data"), "1 1:1\n-1 2:1\n1 3:1\n1 x:1\n");
  std::filesystem::create_directory(dir.file("index"));
  BSPForestBuilder builder(dir.file("data"), 2, 2, dir.file("index"));
  std::ostringstream progress;
  const Status status = builder.build(progress);
  ASSERT_FALSE(status.isOk());
  EXPECT_NE(status.message().find(dir.file("data") + ":4"), std::string::npos) << status.message();
  EXPECT_EQ(progress.str(), "Tree 0 built.\n");
  EXPECT_TRUE(std::filesystem::exists(dir.file("index/tree0/metainfo.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("index/metainfo.txt")));
}

// The index directory is deliberately not created here; the build must return an error that names
// it.
TEST(BSPForestBuilderTest, UnwritableIndexDirectoryIsReported) {
  TempDir dir;
  writeFile(dir.file("data"), "1 1:1\n");
  BSPForestBuilder builder(dir.file("data"), 2, 2, dir.file("missing"));
  std::ostringstream progress;
  const Status status = builder.build(progress);
  ASSERT_FALSE(status.isOk());
  EXPECT_NE(status.message().find(dir.file("missing")), std::string::npos);
}

}  // namespace
