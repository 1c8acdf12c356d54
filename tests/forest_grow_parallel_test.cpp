// forestGrow on several threads, and an index built as ranges of trees in separate processes and
// then assembled: both give the index of a one-thread, one-process build, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "index/index_metadata.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The child process inherits this process's environment, so a ScopedEnvironmentVariable still
// alive in the caller sets FOREST_THREADS or FOREST_LAYOUT for the run without being passed here.
RunResult forestGrow(const std::vector<std::string>& args) {
  return run(programPath("forestGrow"), args);
}

RunResult forestGrowWith(const char* variable, const std::string& value,
                         const std::vector<std::string>& args) {
  // Named so that it lives until the run has returned; an unnamed temporary would be gone before
  // forestGrow starts.
  ScopedEnvironmentVariable setting(variable, value);
  return forestGrow(args);
}

TEST(ForestGrowParallelTest, IndexIsTheSameForAnyThreadCountAndForACompressedCopy) {
  const struct {
    const char* data;
    const char* treeSize;
    const char* width;
  } cases[] = {
      {"digits.train", "100", "3"},          // 15 trees: more trees than threads
      {"breast_cancer.train", "455", "10"},  // one tree: the threads share its distances
      {"heart_scale", "50", "1"},            // chains
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    TempDir dir;
    // The reference index, file contents by path. It stays empty until the first build, which is
    // how the loop tells the reference run from the one to compare.
    std::map<std::string, std::string> one;
    std::string progress;
    // One thread comes first because its result is the reference for four.
    for (const char* threads : {"1", "4"}) {
      ScopedEnvironmentVariable setting("FOREST_THREADS", threads);
      const RunResult result =
          forestGrow({dataPath(c.data), c.treeSize, c.width, dir.file(threads)});
      ASSERT_EQ(result.exitCode, 0) << result.err;
      if (one.empty()) {
        one = regularFilesBelow(dir.file(threads));
        progress = result.out;
      } else {
        EXPECT_TRUE(regularFilesBelow(dir.file(threads)) == one) << threads << " threads";
        // The progress lines must match too, so trees are reported in the same order whichever
        // thread finishes first.
        EXPECT_EQ(result.out, progress) << threads << " threads";
      }
    }
    // A compressed file is read in order, a stretch per thread at a time, not by seeking.
    writeFile(dir.file("data.gz"), gzipped(readFile(dataPath(c.data))));
    // Three threads is a count neither build above used, and the result is compared with the index
    // of the uncompressed file.
    const RunResult compressed = forestGrowWith(
        "FOREST_THREADS", "3", {dir.file("data.gz"), c.treeSize, c.width, dir.file("gz")});
    ASSERT_EQ(compressed.exitCode, 0) << compressed.err;
    EXPECT_TRUE(regularFilesBelow(dir.file("gz")) == one);
  }
}

TEST(ForestGrowParallelTest, MalformedLineInALaterStretchIsNamedByItsLineOnAnyThreadCount) {
  TempDir dir;
  std::string data = "# header\n";
  for (int i = 0; i < 40; ++i)
    data += (i == 33 ? "x" : std::to_string(i % 2 * 2 - 1)) + " 1:" + std::to_string(i + 1) + "\n";
  writeFile(dir.file("data"), data);
  for (const char* threads : {"1", "4"}) {
    ScopedEnvironmentVariable setting("FOREST_THREADS", threads);
    const RunResult result = forestGrow({dir.file("data"), "10", "2", dir.file("index")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, dir.file("data") + ":35: label \"x\" is not an integer\n") << threads;
    EXPECT_EQ(result.out, "Tree 0 built.\nTree 1 built.\nTree 2 built.\n") << threads;
    // Both thread counts build to the same path, so this also shows that the next round starts
    // without a leftover directory.
    EXPECT_FALSE(fs::exists(dir.file("index")));
  }
}

TEST(ForestGrowParallelTest, AStretchOfManyPiecesIsReadAsOneReaderWouldOnAnyThreadCount) {
  // One stretch of 5000 instances: the two pieces it is parsed in (of 4096 instances and the rest)
  // give the index of one reader, and of two bad lines in different pieces the first is named.
  TempDir dir;
  std::string data;
  for (int i = 0; i < 5000; ++i) {
    // The first feature index runs from 1 to 7 and the second from 8 to 18, so the indices of a
    // row ascend whatever i is.
    data += std::to_string(i % 3 == 0 ? 1 : -1) + " " + std::to_string(i % 7 + 1) + ":1 " +
            std::to_string(i % 11 + 8) + ":" + std::to_string(i % 5 + 1) + "\n";
  }
  writeFile(dir.file("data"), data);
  std::string bad = data;
  for (int line : {4500, 3000}) {  // from the back, so that the earlier offset still holds
    std::size_t offset = 0;
    // Steps past line - 1 newlines, which leaves offset on the first character of that line.
    for (int i = 1; i < line; ++i) offset = bad.find('\n', offset) + 1;
    bad.insert(offset, "x");
  }
  writeFile(dir.file("bad"), bad);
  std::map<std::string, std::string> one;
  for (const char* threads : {"1", "4"}) {
    ScopedEnvironmentVariable setting("FOREST_THREADS", threads);
    const RunResult result = forestGrow({dir.file("data"), "5000", "10", dir.file(threads)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    if (one.empty())
      one = regularFilesBelow(dir.file(threads));
    else
      EXPECT_TRUE(regularFilesBelow(dir.file(threads)) == one) << threads << " threads";
    const RunResult failed = forestGrow({dir.file("bad"), "5000", "10", dir.file("index")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, dir.file("bad") + ":3000: label \"x-1\" is not an integer\n") << threads;
  }
}

// Builds data's ranges in separate processes into parts/<name>, as many machines would.
void buildRanges(const std::string& data, const std::vector<std::string>& ranges,
                 const TempDir& dir) {
  // Each range goes into a subdirectory named after its FOREST_TREES value, such as parts/5:11.
  // Tree size 100 and width 3 are fixed here, so a whole index to compare with must be built with
  // the same two numbers.
  fs::create_directory(dir.file("parts"));
  for (const std::string& range : ranges) {
    // Mixes thread counts among the ranges by the length of their names: "0:3" has three
    // characters and runs on 3 threads, "5:11" has four and runs on 1.
    ScopedEnvironmentVariable threads("FOREST_THREADS", range.size() % 2 == 0 ? "1" : "3");
    const RunResult result =
        forestGrowWith("FOREST_TREES", range, {data, "100", "3", dir.file("parts/" + range)});
    // A fatal assertion needs a function returning void, and it leaves this helper only, not the
    // test that called it.
    ASSERT_EQ(result.exitCode, 0) << range << ": " << result.err;
  }
}

// Ranges of digits.train built apart, then assembled, make the index of one build.
void expectRangesAssembleIntoTheWholeIndex() {
  TempDir dir;
  const std::string data = dataPath("digits.train");  // 1437 instances: 15 trees of 100
  ASSERT_EQ(forestGrow({data, "100", "3", dir.file("whole")}).exitCode, 0);
  // The ranges cover trees 0 to 14 without gap or overlap. They include a range of a single tree,
  // and one whose end lies far beyond the last tree.
  buildRanges(data, {"0:3", "4:4", "5:11", "12:99"}, dir);
  // The last range stops at the last tree, and counts the block files of its trees.
  int blocks = 0;
  // The block count is summed from the metadata of the whole build, which keeps the expected text
  // free of a number that depends on how the trees turn out. The instance count is plain
  // arithmetic: trees 12 and 13 hold 100 each and tree 14 the remaining 37, which makes 237, while
  // Data_file_instances stays at the full 1437.
  for (int k = 12; k <= 14; ++k) {
    TreeMetadata tree;
    ASSERT_TRUE(readTreeMetadata(dir.file("whole/tree" + std::to_string(k)), &tree).isOk());
    blocks += tree.blockCount;
  }
  EXPECT_EQ(
      readFile(dir.file("parts/12:99/trees.txt")),
      "First_tree: 12\nLast_tree: 14\nNumber_of_Instances: 237\nNumber_of_features: 65\n"
      "Number_of_blocks_total: " +
          std::to_string(blocks) +
          "\nTree_size: 100\nTree_level_width(instanes_per_block): 3\nData_file_instances: 1437\n");

  const RunResult assembled =
      forestGrowWith("FOREST_PARTS", dir.file("parts"), {data, "100", "3", dir.file("index")});
  ASSERT_EQ(assembled.exitCode, 0) << assembled.err;
  // Assembling prints no "Tree n built." lines, unlike a build.
  EXPECT_EQ(assembled.out, "");
  EXPECT_TRUE(regularFilesBelow(dir.file("index")) == regularFilesBelow(dir.file("whole")));
}

// In both block layouts: one packed file per tree, and one file per block.
TEST(ForestGrowParallelTest, RangesBuiltInSeparateProcessesAssembleIntoTheOneProcessIndex) {
  for (const char* layout : {"packed", "files"}) {
    SCOPED_TRACE(layout);
    // Stays set during the whole helper, so the one-process build, the range builds and the
    // assembly all run with the same layout. The helper changes only other variables.
    const ScopedEnvironmentVariable setting("FOREST_LAYOUT", layout);
    expectRangesAssembleIntoTheWholeIndex();
  }
}

// Hidden entries of the parts directory, such as the staging a killed range build left, are no
// ranges; an index built into the parts directory would be taken for one by the next assembly.
TEST(ForestGrowParallelTest, AssemblySkipsHiddenEntriesAndRefusesAnIndexInsideThePartsDirectory) {
  TempDir dir;
  const std::string data = dataPath("digits.train");
  ASSERT_EQ(forestGrow({data, "100", "3", dir.file("whole")}).exitCode, 0);
  buildRanges(data, {"0:14"}, dir);
  // The leftover carries the name of a real range behind its dot and has a tree0 of its own, so an
  // assembly that looked at it would meet an incomplete second copy of trees already in 0:14.
  fs::create_directories(dir.file("parts/.0:14.forestGrow-12-0123456789abcdef-a1B2c3/tree0"));
  writeFile(dir.file("parts/.notes"), "mine\n");
  const RunResult assembled =
      forestGrowWith("FOREST_PARTS", dir.file("parts"), {data, "100", "3", dir.file("index")});
  ASSERT_EQ(assembled.exitCode, 0) << assembled.err;
  EXPECT_TRUE(regularFilesBelow(dir.file("index")) == regularFilesBelow(dir.file("whole")));

  // The path leaves parts and comes back to it. The message must quote it as it was given, while
  // the last check looks for the same place under its short name.
  const RunResult inside = forestGrowWith("FOREST_PARTS", dir.file("parts"),
                                          {data, "100", "3", dir.file("parts/../parts/index")});
  EXPECT_EQ(inside.exitCode, 1);
  EXPECT_EQ(inside.err, "the index directory " + dir.file("parts/../parts/index") +
                            " is inside the tree range directory " + dir.file("parts") +
                            " (FOREST_PARTS); build it elsewhere\n");
  EXPECT_FALSE(fs::exists(dir.file("parts/index")));
}

TEST(ForestGrowParallelTest, AssemblyRefusesRangesThatDoNotMakeOneIndex) {
  const std::string data = dataPath("digits.train");
  // The ranges are built with 100 and 3 in each case, so the last two cases differ from a valid
  // assembly only in the arguments of the assembling run. In the second case the ranges have no
  // gap between them; the missing trees show only against the 15 that the data file calls for.
  const struct {
    std::vector<std::string> ranges;
    std::string assembleArgs[2];  // tree_size, tree_width
    std::string message;          // {parts} stands for the parts directory
  } cases[] = {
      {{"0:4", "10:14"}, {"100", "3"}, "trees 5 to 9 of the index are missing\n"},
      {{"0:9"}, {"100", "3"}, "trees 10 to 14 of the index are missing\n"},
      {{"0:9", "9:14"}, {"100", "3"}, "tree 9 is in both {parts}/0:9 and {parts}/9:14\n"},
      {{"0:14"}, {"90", "3"}, "tree range {parts}/0:14 was built with tree_size 100, not 90\n"},
      {{"0:14"}, {"100", "4"}, "tree range {parts}/0:14 was built with tree_width 3, not 4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    buildRanges(data, c.ranges, dir);
    const RunResult result =
        forestGrowWith("FOREST_PARTS", dir.file("parts"),
                       {data, c.assembleArgs[0], c.assembleArgs[1], dir.file("index")});
    std::string expected = c.message;
    // Replaces one placeholder per round until none is left, since the overlap message holds two;
    // 7 is the length of "{parts}". The directory is new for each case, so its path cannot be
    // written in the table.
    for (std::size_t at; (at = expected.find("{parts}")) != std::string::npos;)
      expected.replace(at, 7, dir.file("parts"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, expected);
    EXPECT_FALSE(fs::exists(dir.file("index")));
  }
}

// Three assemblies share one parts directory, and the damage adds up, so their order matters:
// first the ranges are intact and only the data file differs, then tree 3 is altered, then a
// foreign file is added.
TEST(ForestGrowParallelTest, AssemblyRefusesARangeOfAnotherDataFileOrATreeThatWasChanged) {
  TempDir dir;
  buildRanges(dataPath("digits.train"), {"0:14"}, dir);
  // The cut is made by bytes, not at a line end, so the check below stops at "has " and leaves the
  // shorter file's instance count open.
  writeFile(dir.file("short"), readFile(dataPath("digits.train")).substr(0, 20000));
  const RunResult other = forestGrowWith("FOREST_PARTS", dir.file("parts"),
                                         {dir.file("short"), "100", "3", dir.file("index")});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("tree range " + dir.file("parts/0:14") +
                           " was built from a data file of 1437 instances; " + dir.file("short") +
                           " has "),
            std::string::npos)
      << other.err;

  // The width still agrees and only the instance count is off by one. Tree 3 is not the last tree,
  // so it must hold the full 100; only tree 14 has fewer.
  writeFile(
      dir.file("parts/0:14/tree3/metainfo.txt"),
      "Tree_level_width(instanes_per_block): 3\nNumber_of_Instances: 99\nNumber_of_blocks: 40\n");
  const RunResult changed = forestGrowWith(
      "FOREST_PARTS", dir.file("parts"), {dataPath("digits.train"), "100", "3", dir.file("index")});
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_EQ(changed.err, "tree 3 in " + dir.file("parts/0:14/tree3") +
                             " has width 3 and 99 instances; expected 3 and 100\n");

  // Tree 3 is still altered at this point, so the exact match below also requires the foreign
  // entry to be reported ahead of it. Without a leading dot, the file is not skipped as .notes is.
  writeFile(dir.file("parts/notes.txt"), "mine\n");
  const RunResult foreign = forestGrowWith(
      "FOREST_PARTS", dir.file("parts"), {dataPath("digits.train"), "100", "3", dir.file("index")});
  EXPECT_EQ(foreign.exitCode, 1);
  EXPECT_EQ(foreign.err, dir.file("parts/notes.txt") +
                             " is not the directory of a tree range built by forestGrow\n");
}

TEST(ForestGrowParallelTest, TreeRangeSettingsThatCannotBeBuiltAreRefused) {
  TempDir dir;
  const std::string data = dataPath("digits.train");
  writeFile(dir.file("data.gz"), gzipped(readFile(data)));
  // The range 15:20 is refused because trees count from 0 and the last is 14. A range that starts
  // inside the index and ends beyond it, such as 12:99, is accepted and cut short instead.
  const struct {
    const char* variable;
    std::string value;
    std::string dataFile;
    std::string message;
  } cases[] = {
      {"FOREST_TREES", "3", data,
       "FOREST_TREES must be first:last, tree numbers from 0 with first <= last, not \"3\"\n"},
      {"FOREST_TREES", "4:2", data,
       "FOREST_TREES must be first:last, tree numbers from 0 with first <= last, not \"4:2\"\n"},
      {"FOREST_TREES", "15:20", data,
       "tree range 15:20 starts after the last tree of " + data + " (it has 15 trees of 100)\n"},
      {"FOREST_TREES", "0:1", dir.file("data.gz"),
       "a range of trees needs a data file that can be read from any line; " + dir.file("data.gz") +
           " is compressed or not a regular file\n"},
      {"FOREST_PARTS", dir.file("missing"), data,
       "cannot read tree range directory " + dir.file("missing")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const RunResult result =
        forestGrowWith(c.variable, c.value, {c.dataFile, "100", "3", dir.file("index")});
    EXPECT_EQ(result.exitCode, 1);
    // Only the start is compared, because the message for the missing directory goes on after the
    // path. The other messages end in a newline, so for them the whole first line is checked.
    EXPECT_EQ(result.err.substr(0, c.message.size()), c.message);
    EXPECT_FALSE(fs::exists(dir.file("index")));
  }
}

}  // namespace
