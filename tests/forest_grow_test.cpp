/*
 * Runs the forestGrow program with real arguments and checks its exit code, its two output streams
 * and the directory it leaves behind. The parameterized test reads every tree back through
 * walkTree and compares what it finds with the data file loaded by DataLoader, once for each block
 * layout. The tests after it compare whole directories through regularFilesBelow, which shows
 * rebuilt, quiet and failed runs to be identical or to have left things untouched. The last test
 * calls the library's check and install functions directly, because it has to damage an index
 * between building and installing it. Tests work in a TempDir of their own, so they share nothing
 * but the read-only data files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "index/block.h"
#include "index/index_command_lines.h"
#include "index/index_directory.h"
#include "index/index_metadata.h"
#include "index/tree_blocks.h"
#include "tests/hand_made_index.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Relative paths in args are resolved against workDir, which the test of the default index
// directory depends on.
RunResult forestGrow(const std::vector<std::string>& args, const std::string& workDir = "") {
  return run(programPath("forestGrow"), args, workDir);
}

// Deletes the loaded instances even when an ASSERT leaves the test early. Do not copy an Owned:
// both copies would delete the same pointers.
struct Owned {
  std::vector<Instance*> all;
  ~Owned() {
    for (Instance* x : all) delete x;
  }
};

// What walking one tree's blocks from r finds.
struct TreeWalk {
  std::map<int, int> timesSeen;  // instanceId -> number of entries holding it
  // Counts only blocks that were read and parsed, so it can be compared with Number_of_blocks and
  // with the number of block files.
  int blocks = 0;
};

// Walks the tree below treeDir/r by the node naming rule, in the layout its metadata names,
// checking that each entry's subtree size is 1 + the sizes listed in its own block, that its block
// names it as parent, and that every instance equals the data file's instance of the same
// identifier. In a tree of one file per block, a node without children has no file.
TreeWalk walkTree(const std::string& treeDir, const std::vector<Instance*>& data) {
  TreeWalk walk;
  TreeMetadata metadata;
  const Status described = readTreeMetadata(treeDir, &metadata);
  EXPECT_TRUE(described.isOk()) << described.message();
  // The reader gets the metadata, so the loop below asks for a node by its path in the same way
  // for both layouts.
  TreeBlocks blocks(treeDir, metadata);
  std::string bytes;
  struct Pending {
    std::string path;
    // The instanceId of the entry this block hangs from, or -1 for the root, which is also what
    // the root block itself must store.
    int parentId;
    int expectedSize;  // sum of the block's subtree sizes, -1 for the root
  };
  std::vector<Pending> pending = {{treeDir + "/r", -1, -1}};
  while (!pending.empty()) {
    // Copied rather than referenced, because pop_back destroys the element and the pushes below
    // may move the vector's storage. Taking from the back makes the walk depth first, but the
    // order has no effect on the tallies.
    const Pending node = pending.back();
    pending.pop_back();
    Block block;
    Status read = blocks.read(node.path, &bytes);
    if (read.isOk())
      read = parseBlock(bytes.data(), bytes.size(), node.path, hand_made_index::kAnyRecord, &block);
    EXPECT_TRUE(read.isOk()) << read.message();
    // An unreadable block costs only its own subtree. The walk goes on, and the instances it could
    // not reach show up as a short timesSeen in the caller.
    if (!read.isOk()) continue;
    ++walk.blocks;
    EXPECT_EQ(block.parentId, node.parentId) << node.path;
    int sum = 0;
    for (int i = 0; i < block.count(); ++i) {
      const Instance& x = *block.instances[i];
      ++walk.timesSeen[x.instanceId];
      sum += block.subtreeSizes[i];
      EXPECT_TRUE(x.instanceId >= 0 && x.instanceId < static_cast<int>(data.size()));
      // The EXPECT above records a failure but does not stop, so the range is tested again before
      // the id is used as an index into data.
      if (x.instanceId >= 0 && x.instanceId < static_cast<int>(data.size())) {
        const Instance& original = *data[x.instanceId];
        EXPECT_EQ(x.label, original.label);
        EXPECT_EQ(x.features->pairs().size(), original.features->pairs().size());
      }
      // A child's name is its parent's path plus the entry's position: r_0_1 is the block below
      // entry 1 of block r_0.
      const std::string childPath = node.path + "_" + std::to_string(i);
      if (block.subtreeSizes[i] > 1) {
        // A subtree size counts the entry itself, so an entry of size 50 leads to a child block
        // whose sizes must add up to 49. Size 1 means there is nothing below and no child to
        // visit.
        pending.push_back({childPath, x.instanceId, block.subtreeSizes[i] - 1});
      } else if (metadata.layout == BlockLayout::kFiles) {
        EXPECT_FALSE(fs::exists(childPath)) << childPath;
      }
    }
    // The root has no entry above it to give a total, so its sum is not checked here. The caller
    // covers it by counting the distinct instances of the tree.
    if (node.expectedSize >= 0) {
      EXPECT_EQ(sum, node.expectedSize) << node.path;
    }
    // Comes after the loop because x refers to these instances. The pending children hold copies
    // of the path and id, so they outlive the block.
    block.deleteInstances();
  }
  return walk;
}

// Both layouts: one packed file per tree (the default), and one file per block.
class ForestGrowLayoutTest : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Layouts, ForestGrowLayoutTest, ::testing::Values("packed", "files"));

// The 1437 instances at 500 per tree give three trees with the ids 0-499, 500-999 and 1000-1436,
// the last holding only 437.
TEST_P(ForestGrowLayoutTest, EveryTreeHoldsItsStretchOfTheDataExactlyOnce) {
  const bool packed = GetParam() == "packed";
  Owned data;
  DataLoader loader(dataPath("digits.train"));
  // The limit is the largest int, so the whole file is loaded. Each instance's position in
  // data.all is then expected to equal its instanceId.
  ASSERT_TRUE(loader.readData(2147483647, &data.all).isOk());
  const int n = static_cast<int>(data.all.size());
  const int treeSize = 500;
  TempDir dir;
  RunResult result;
  {
    // The inner scope confines the variable to this one run of the program.
    const ScopedEnvironmentVariable layout("FOREST_LAYOUT", GetParam());
    result =
        forestGrow({dataPath("digits.train"), std::to_string(treeSize), "10", dir.file("idx")});
  }
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Tree 0 built.\nTree 1 built.\nTree 2 built.\n");

  int blocksTotal = 0;
  for (int k = 0; k < 3; ++k) {
    const std::string treeDir = dir.file("idx/tree" + std::to_string(k));
    const TreeWalk walk = walkTree(treeDir, data.all);
    const int first = k * treeSize;
    const int last = std::min(n, (k + 1) * treeSize);
    // Must be an ASSERT, since begin() and rbegin() below need a map that is not empty. The keys
    // are distinct integers, so the right count together with the right smallest and largest id
    // proves that no id in the stretch is missing.
    ASSERT_EQ(static_cast<int>(walk.timesSeen.size()), last - first) << treeDir;
    EXPECT_EQ(walk.timesSeen.begin()->first, first);
    EXPECT_EQ(walk.timesSeen.rbegin()->first, last - 1);
    for (const auto& [id, times] : walk.timesSeen) EXPECT_EQ(times, 1) << "instance " << id;

    std::vector<std::string> files;
    // The iterator also yields anything unexpected in the directory, so a leftover temporary file
    // or a block file that the walk never reached makes the comparison fail.
    for (const auto& entry : fs::directory_iterator(treeDir)) {
      if (entry.path().filename() != "metainfo.txt") files.push_back(entry.path().filename());
    }
    if (packed)
      EXPECT_EQ(files, std::vector<std::string>{"blocks"});
    else
      EXPECT_EQ(static_cast<int>(files.size()), walk.blocks);
    // The comparison is byte for byte, so the spelling "instanes_per_block" is part of what the
    // program must write. Only the packed layout adds the Block_layout line.
    EXPECT_EQ(readFile(treeDir + "/metainfo.txt"),
              "Tree_level_width(instanes_per_block): 10\nNumber_of_Instances: " +
                  std::to_string(last - first) + "\nNumber_of_blocks: " +
                  std::to_string(walk.blocks) + "\n" + (packed ? "Block_layout: packed\n" : ""));
    blocksTotal += walk.blocks;
  }
  // Trees are numbered from 0, so three trees must end at tree2.
  EXPECT_FALSE(fs::exists(dir.file("idx/tree3")));
  // Number_of_blocks_total must be the sum of what the three walks counted. The last line has no
  // newline after it.
  EXPECT_EQ(readFile(dir.file("idx/metainfo.txt")),
            "Number_of_Instances: 1437\nNumber_of_features: " + std::to_string(loader.dimension()) +
                "\nNumber_of_trees: 3\nNumber_of_blocks_total: " + std::to_string(blocksTotal) +
                "\nDuplicate_times: 1");

  // The data set is far below the sample size: the random file is every instance, in order.
  std::ifstream random(dir.file("idx/random"), std::ios::binary);
  for (int id = 0; id < n; ++id) {
    Instance x;
    ASSERT_TRUE(random >> x) << "record " << id;
    EXPECT_EQ(x.instanceId, id);
    EXPECT_EQ(x.label, data.all[id]->label);
    // An ASSERT, because the loop below indexes both pair lists by the same k.
    ASSERT_EQ(x.features->size(), data.all[id]->features->size());
    for (std::size_t k = 0; k < x.features->size(); ++k) {
      EXPECT_EQ(x.features->pairs()[k].value, data.all[id]->features->pairs()[k].value);
    }
  }
  // Nothing may follow the last record, so the file holds exactly n of them.
  EXPECT_EQ(random.peek(), std::ifstream::traits_type::eof());
}

// Directory a is built once from nothing, while b first receives an index with smaller trees and
// is then rebuilt with the arguments of a. Equal contents show both that the build is repeatable
// and that nothing of the older index survives.
TEST(ForestGrowTest, RunningTwiceGivesByteIdenticalDirectoriesAndReplacesAnOldIndex) {
  TempDir dir;
  ASSERT_EQ(forestGrow({dataPath("heart_scale"), "100", "3", dir.file("a")}).exitCode, 0);
  ASSERT_EQ(forestGrow({dataPath("heart_scale"), "40", "3", dir.file("b")}).exitCode, 0);
  // Confirms that the old index has a tree which the new one, with only tree0 to tree2, lacks.
  // Without this the last check of the test could pass without proving anything.
  ASSERT_TRUE(fs::exists(dir.file("b/tree6")));
  const RunResult again = forestGrow({dataPath("heart_scale"), "100", "3", dir.file("b")});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const auto first = regularFilesBelow(dir.file("a"));
  // Three trees of a packed file and metadata each, the random file and the metadata.
  EXPECT_EQ(first.size(), 8u);
  EXPECT_TRUE(first == regularFilesBelow(dir.file("b")));
  EXPECT_FALSE(fs::exists(dir.file("b/tree6")));
}

TEST(ForestGrowTest, QuietEnvironmentSilencesTheProgressAndBuildsTheSameIndex) {
  TempDir dir;
  const RunResult loud = forestGrow({dataPath("heart_scale"), "100", "3", dir.file("loud")});
  RunResult quiet;
  {
    const ScopedEnvironmentVariable variable("FOREST_QUIET", "1");
    quiet = forestGrow({dataPath("heart_scale"), "100", "3", dir.file("quiet")});
  }
  ASSERT_EQ(loud.exitCode, 0) << loud.err;
  EXPECT_EQ(loud.out, "Tree 0 built.\nTree 1 built.\nTree 2 built.\n");
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "seed= 1\n");  // the summary's last line, which quiet leaves
  // Quiet may change only what is printed: the files must match byte for byte.
  EXPECT_TRUE(regularFilesBelow(dir.file("loud")) == regularFilesBelow(dir.file("quiet")));
}

// Everything forestGrow and forestClass write, and the temporary files an interrupted write of
// them leaves, is part of an index: such a directory is replaced whole.
TEST(ForestGrowTest, AnIndexWithClassFilesAndLeftoverTemporaryFilesIsReplaced) {
  TempDir dir;
  ASSERT_EQ(forestGrow({dataPath("heart_scale"), "40", "3", dir.file("idx")}).exitCode, 0);
  ASSERT_EQ(run(programPath("forestClass"), {dir.file("idx"), "1", "-1"}).exitCode, 0);
  // The three leftovers sit at the top, in a tree directory and in classDir, since the program has
  // to recognise its own temporary names at each of these levels. A directory with files it does
  // not recognise is refused, as the DIR/notes case further down shows.
  writeFile(dir.file("idx/metainfo.txt.tmp.12345.aBc123"), "half");
  writeFile(dir.file("idx/tree3/r_0_1.tmp.12345.7"), "half");
  writeFile(dir.file("idx/classDir/class-1.tmp.99.x"), "half");
  const RunResult again = forestGrow({dataPath("heart_scale"), "100", "3", dir.file("idx")});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_FALSE(fs::exists(dir.file("idx/classDir")));
  EXPECT_FALSE(fs::exists(dir.file("idx/tree3")));
  EXPECT_FALSE(fs::exists(dir.file("idx/metainfo.txt.tmp.12345.aBc123")));
}

TEST(ForestGrowTest, DefaultIndexDirectoryIsTheFileNameInTheWorkingDirectory) {
  TempDir dir;
  // The data lies outside the working directory, so the test can tell an index placed in the
  // working directory from one placed beside the data file.
  fs::create_directory(dir.file("data"));
  fs::copy_file(dataPath("heart_scale.test"), dir.file("data/train.txt"));
  fs::create_directory(dir.file("work"));
  const RunResult result = forestGrow({"../data/train.txt", "1000", "4"}, dir.file("work"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Tree 0 built.\n");
  EXPECT_TRUE(fs::exists(dir.file("work/train.txt.index/tree0/blocks")));
  EXPECT_TRUE(fs::exists(dir.file("work/train.txt.index/metainfo.txt")));
  // The index must be the only entry, so nothing used while building it may remain next to it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.file("work"))) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(ForestGrowTest, FileWithoutInstancesGivesAnEmptyIndex) {
  // Covers a file of zero bytes and one with only comment lines. Both must succeed, with no tree
  // and no progress line.
  for (const std::string content : {"", "# only\n# comments\n"}) {
    TempDir dir;
    writeFile(dir.file("data"), content);
    const RunResult result = forestGrow({dir.file("data"), "10", "2", dir.file("idx")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(dir.file("idx/metainfo.txt")),
              "Number_of_Instances: 0\nNumber_of_features: 0\nNumber_of_trees: "
              "0\nNumber_of_blocks_total: 0\n"
              "Duplicate_times: 1");
    EXPECT_EQ(readFile(dir.file("idx/random")), "");
    // Just metainfo.txt and random.
    EXPECT_EQ(regularFilesBelow(dir.file("idx")).size(), 2u);
  }
}

TEST(ForestGrowTest, TooFewArgumentsPrintTheUsage) {
  const RunResult result = forestGrow({"data", "10"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, usageText(forestGrowCommandLine()));
}

// Each case: the arguments (with DATA, DIR for the temporary directory) and what the message names.
TEST(ForestGrowTest, FailuresEndWithAMessageAndLeaveUserFilesAlone) {
  const struct {
    std::vector<std::string> args;
    std::string messagePart;
    // True when the arguments themselves are wrong and the usage text must be printed too, false
    // when a file or directory is the cause.
    bool usage;
  } cases[] = {
      {{"DATA", "0", "4", "DIR/idx"},
       "tree_size must be a whole number from 1 to 2147483647, not \"0\"\n",
       true},
      {{"DATA", "ten", "4", "DIR/idx"},
       "tree_size must be a whole number from 1 to 2147483647, not \"ten\"\n",
       true},
      {{"DATA", "10", "-1", "DIR/idx"},
       "tree_width must be a whole number from 1 to 2147483647, not \"-1\"\n",
       true},
      {{"DATA", "10", "4x", "DIR/idx"},
       "tree_width must be a whole number from 1 to 2147483647, not \"4x\"\n",
       true},
      {{"DATA", "10", "4.0", "DIR/idx"},
       "tree_width must be a whole number from 1 to 2147483647, not \"4.0\"\n",
       true},
      {{"DATA", "99999999999", "4", "DIR/idx"},
       "tree_size must be a whole number from 1 to 2147483647, not \"99999999999\"\n",
       true},
      {{"DATA", " 10", "4", "DIR/idx"},
       "tree_size must be a whole number from 1 to 2147483647, not \" 10\"\n",
       true},
      {{"-t", "DATA", "10", "4"}, "unknown option: -t\n", true},
      {{"DIR/missing", "10", "4", "DIR/idx"}, "DIR/missing", false},
      {{"DATA", "10", "4", "DATA"}, "DATA", false},                   // the data file itself
      {{"DATA", "10", "4", "DIR/notes"}, "DIR/notes", false},         // a directory of other files
      {{"DIR/keep/data", "10", "4", "DIR/keep"}, "DIR/keep", false},  // an index holding the data
      {{"DATA", "10", "4", "DIR/no/such/idx"}, "DIR/no/such/idx", false},
      {{"DIR/bad", "10", "4", "DIR/idx"}, "DIR/bad:2", false},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, so that one failure cannot hide or cause another.
    TempDir dir;
    const std::string data = dir.file("data.txt");
    writeFile(data, readFile(dataPath("heart_scale")));
    // The second line has a value that is not a number, which is why the message must name
    // DIR/bad:2.
    writeFile(dir.file("bad"), "1 1:1\n1 1:x\n");
    fs::create_directory(dir.file("notes"));
    writeFile(dir.file("notes/todo"), "keep me");
    fs::create_directory(dir.file("keep"));
    // Makes keep look like an earlier index, although it also holds the data file that the run
    // reads. Replacing it would destroy the input.
    writeFile(dir.file("keep/metainfo.txt"), "old");
    writeFile(dir.file("keep/data"), "1 1:1\n");
    // Taken after all the files above exist, so any file added, changed or removed by the run
    // shows up as a difference.
    const auto before = regularFilesBelow(dir.path());

    // Turns DIR/bad:2 into the temporary directory's path followed by /bad:2. The search resumes
    // behind the inserted text, so a path that happens to contain the placeholder is not expanded
    // again without end.
    auto expand = [&](std::string text) {
      for (const auto& [from, to] :
           {std::pair<std::string, std::string>{"DATA", data}, {"DIR", dir.path().string()}}) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
          text.replace(at, from.size(), to);
        }
      }
      return text;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const RunResult result = forestGrow(args);
    // Reads four arguments, so a new case must supply at least that many.
    const std::string where = args[0] + " " + args[1] + " " + args[2] + " " + args[3];
    EXPECT_EQ(result.exitCode, 1) << where;
    EXPECT_NE(result.err.find(expand(c.messagePart)), std::string::npos)
        << where << ": " << result.err;
    // Works in both directions: usage must appear for a bad argument and must be absent when a
    // file is at fault.
    EXPECT_EQ(result.out.find("Usage: forestGrow") != std::string::npos, c.usage) << where;
    // Also the malformed data file, which fails after the new index was started: it was built
    // beside the directory, which is left exactly as it was.
    EXPECT_TRUE(before == regularFilesBelow(dir.path())) << where;
    EXPECT_FALSE(fs::exists(dir.file("idx/metainfo.txt"))) << where;
  }
}

}  // namespace

namespace {

// A build whose staging another process emptied under it fails, naming what is gone, and leaves
// the earlier index where it was.
TEST(ForestGrowTest, AStagedIndexMissingAFileItWroteIsNotInstalled) {
  TempDir dir;
  ASSERT_EQ(forestGrow({dataPath("heart_scale"), "100", "3", dir.file("earlier")}).exitCode, 0);
  ASSERT_EQ(forestGrow({dataPath("heart_scale"), "100", "3", dir.file("whole")}).exitCode, 0);
  {
    // Only this build sees FOREST_TREES. Its result has a trees.txt, which the removals below make
    // use of.
    ScopedEnvironmentVariable range("FOREST_TREES", "1:2");
    ASSERT_EQ(forestGrow({dataPath("heart_scale"), "100", "3", dir.file("range")}).exitCode, 0);
  }
  // Both indexes pass while they are whole, so each failure in the loop comes from the one file
  // removed there.
  EXPECT_TRUE(checkStagedIndex(dir.file("whole")).isOk());
  EXPECT_TRUE(checkStagedIndex(dir.file("range")).isOk());
  const std::map<std::string, std::string> earlier = regularFilesBelow(dir.file("earlier"));
  for (const auto& [index, removed] : std::vector<std::pair<std::string, std::string>>{
           {"whole", "metainfo.txt"},
           {"whole", "random"},
           {"whole", "tree2/metainfo.txt"},
           {"range", "trees.txt"},
           {"range", "tree1/metainfo.txt"},
       }) {
    SCOPED_TRACE(index + "/" + removed);
    const std::string staging = dir.file("staging");
    // Staging is copied anew on each pass, so exactly one file is missing at a time.
    fs::remove_all(staging);
    fs::copy(dir.file(index), staging, fs::copy_options::recursive);
    fs::remove(staging + "/" + removed);
    // When trees.txt is gone, the message names metainfo.txt instead, so the expected name differs
    // from the removed one in this case alone.
    const std::string lost = removed == "trees.txt" ? "metainfo.txt" : removed;
    const Status installed = installIndexDirectory(staging, dir.file("earlier"));
    EXPECT_EQ(installed.message(), "the index being built in " + staging + " no longer holds " +
                                       staging + "/" + lost +
                                       ": another process removed it; the index is not installed");
    // A refused install also removes the staging directory, while the index at the destination
    // keeps every byte.
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(regularFilesBelow(dir.file("earlier")) == earlier);
  }
}

}  // namespace
