/*
 * Runs the forestMix program on small written files and on shared data sets, and checks that it
 * reorders instances without losing, repeating or altering them. Because the output order is not
 * fixed, readRows turns both files into plain values that the tests sort before comparing. The
 * block size decides the path taken: input that fits in one block is written directly, and larger
 * input goes through temporary files and a merge. For that reason several tests repeat their
 * checks with a large and a small block, and entriesOf then shows that no temporary file is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/data_loader.h"
#include "tests/support/test_support.h"
#include "tools/tool_command_lines.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

RunResult forestMix(const std::vector<std::string>& args) {
  return run(programPath("forestMix"), args);
}

// (label, pairs) of every instance of a data file, in file order.
using Row = std::pair<int, std::vector<std::pair<uint32_t, double>>>;
// Pairs and vectors compare element by element, so rows can be sorted and tested for equality
// directly, with the values compared as exact doubles. The read is checked with EXPECT because
// gtest's ASSERT macros work only in functions that return void.
std::vector<Row> readRows(const std::string& path) {
  DataLoader loader(path);
  std::vector<instance> read;
  EXPECT_TRUE(loader.readInstances(2147483647, &read).isOk());
  std::vector<Row> rows;
  for (const instance& x : read) {
    Row row{x.label, {}};
    for (const IndexValuePair& p : x.features) row.second.push_back({p.index, p.value});
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives names in no specified order, so they are sorted to compare with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each line its own feature index, so a lost or repeated line always changes the sorted
// rows. For example, lines(2, true) is "-1 1:0.5\n1 2:0.5\n".
std::string lines(int count, bool newlineAtEnd) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += std::to_string(i % 2 ? 1 : -1) + " " + std::to_string(i + 1) + ":0.5\n";
  // Calling pop_back on an empty string is undefined, hence the test for empty text.
  if (!newlineAtEnd && !text.empty()) text.pop_back();
  return text;
}

TEST(ForestMixTest, PrintsBlockCountsAndMergeAndKeepsEveryInstance) {
  const struct {
    int instances;
    bool newlineAtEnd;
    int blockSize;
    // One count for each block read, then Merge; input that ends inside the first block prints
    // nothing. With 25 lines and blocks of 10 the counts are 10, 10 and 5. With exactly 20 lines a
    // final newline leads to one more read, which finds 0, while without that newline the second
    // block already meets the end of the file.
    std::string progress;
  } cases[] = {
      {5, true, 10, ""},
      {25, true, 10, "10\n10\n5\nMerge\n"},
      {20, true, 10, "10\n10\n0\nMerge\n"},  // the read after the last line finds the end
      {20, false, 10, "10\n10\nMerge\n"},
      {10, true, 10, "10\n0\nMerge\n"},
      {3, true, 1, "1\n1\n1\n0\nMerge\n"},
      {0, true, 5, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("in"), lines(c.instances, c.newlineAtEnd));
    const RunResult result =
        forestMix({dir.file("in"), dir.file("out"), std::to_string(c.blockSize)});
    const std::string where = std::to_string(c.instances) + " / " + std::to_string(c.blockSize);
    ASSERT_EQ(result.exitCode, 0) << where << ": " << result.err;
    EXPECT_EQ(result.out, c.progress) << where;
    auto in = readRows(dir.file("in"));
    auto out = readRows(dir.file("out"));
    std::sort(in.begin(), in.end());
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, in) << where;
    // The input and output must be the only entries, so every temporary file is gone.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"in", "out"})) << where;
  }
}

TEST(ForestMixTest, QuietEnvironmentSilencesTheProgress) {
  TempDir dir;
  writeFile(dir.file("in"), lines(25, true));
  RunResult quiet;
  {
    const ScopedEnvironmentVariable variable("FOREST_QUIET", "1");
    quiet = forestMix({dir.file("in"), dir.file("out"), "10"});
  }
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  // The pattern accepts any number, so the test does not depend on a particular seed.
  EXPECT_EQ(quiet.out, "");
  // The seed alone, which closes every run.
  EXPECT_TRUE(std::regex_match(quiet.err, std::regex("seed= [0-9]+\n"))) << quiet.err;
  EXPECT_EQ(readRows(dir.file("out")).size(), 25u);
}

// With a block of two instances the shared data set makes 719 temporary files, more than are merged
// at once, so they are merged in passes; with seven, 206 in one merge.
TEST(ForestMixTest, ManySmallBlocksGiveAPermutationOfTheLinesAndLeaveNoTemporaryFile) {
  // The digits file has 1437 instances: 1437 / 2 rounds up to 719 blocks and 1437 / 7 to 206. The
  // last size exceeds the whole file, so that run needs no merge.
  for (const char* blockSize : {"2", "7", "100000"}) {
    TempDir dir;
    const RunResult result = forestMix({dataPath("digits.train"), dir.file("out"), blockSize});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto in = readRows(dataPath("digits.train"));
    const auto out = readRows(dir.file("out"));
    EXPECT_NE(out, in) << "the order should change";
    auto sortedIn = in;
    auto sortedOut = out;
    std::sort(sortedIn.begin(), sortedIn.end());
    std::sort(sortedOut.begin(), sortedOut.end());
    // EXPECT_TRUE keeps a failure from printing both lists of rows.
    EXPECT_TRUE(sortedOut == sortedIn) << blockSize;
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out"});
  }
}

TEST(ForestMixTest, LinesKeepTheirFeaturesAndExactValuesAndDropComments) {
  TempDir dir;
  // The lone empty line counts as an instance with label 0 and no features, so four lines are
  // expected from this text. The comment line yields nothing, +1 is written back as 1, and a space
  // follows each label and each pair.
  writeFile(dir.file("in"),
            "# header\n+1 2:0.123456789012 7:-3e-05 # note\n\n-1 4:1e+100\n2 1:0.5 3:2\n");
  // With a block size of 1 each line passes through a temporary file first, so the values must
  // also survive being written and read once more.
  for (const char* blockSize : {"100", "1"}) {
    ASSERT_EQ(forestMix({dir.file("in"), dir.file("out"), blockSize}).exitCode, 0);
    std::vector<std::string> got;
    const std::string text = readFile(dir.file("out"));
    for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
      next = text.find('\n', at);
      got.push_back(text.substr(at, next - at));
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"-1 4:1e+100 ", "0 ", "1 2:0.123456789012 7:-3e-05 ",
                                             "2 1:0.5 3:2 "}))
        << blockSize;
  }
}

TEST(ForestMixTest, OutputMayReplaceTheInput) {
  TempDir dir;
  // Works on a copy, because the run overwrites its own input.
  writeFile(dir.file("data"), readFile(dataPath("heart_scale")));
  const auto before = readRows(dir.file("data"));
  // The second round mixes the result of the first, yet its sorted rows must still equal those of
  // the original file.
  for (const char* blockSize : {"1000", "50"}) {
    ASSERT_EQ(forestMix({dir.file("data"), dir.file("data"), blockSize}).exitCode, 0);
    auto after = readRows(dir.file("data"));
    auto expected = before;
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(after == expected) << blockSize;
  }
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"data"});
}

TEST(ForestMixTest, TooFewArgumentsPrintTheUsage) {
  const RunResult result = forestMix({"in", "out"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, usageText(forestMixCommandLine()));
}

TEST(ForestMixTest, FailuresEndWithAMessageAndLeaveNoOutputOrTemporaryFile) {
  // All cases share this directory, so each one must leave only bad and in for the next to start
  // from the same state.
  TempDir dir;
  writeFile(dir.file("in"), lines(30, true));
  // The malformed line is number 26. With blocks of 10 it is met in the third block, after two
  // full ones, and with blocks of 100 in the first, so the cleanup is checked on both paths.
  writeFile(dir.file("bad"), lines(25, true) + "1 3:x\n");
  const struct {
    std::vector<std::string> args;
    // For an output in the absent directory no, the run with several blocks must name the
    // directory and the run with a single block the output file.
    std::string messagePart;
  } cases[] = {
      {{dir.file("in"), dir.file("out"), "0"},
       "block_size must be a whole number from 1 to 2147483647, not \"0\"\n"},
      {{dir.file("in"), dir.file("out"), "-3"},
       "block_size must be a whole number from 1 to 2147483647, not \"-3\"\n"},
      {{dir.file("in"), dir.file("out"), "ten"},
       "block_size must be a whole number from 1 to 2147483647, not \"ten\"\n"},
      {{dir.file("in"), dir.file("out"), "1e3"},
       "block_size must be a whole number from 1 to 2147483647, not \"1e3\"\n"},
      {{dir.file("in"), dir.file("out"), "2147483648"},
       "block_size must be a whole number from 1 to 2147483647, not \"2147483648\"\n"},
      {{dir.file("missing"), dir.file("out"), "10"}, dir.file("missing")},
      {{dir.file("bad"), dir.file("out"), "10"}, dir.file("bad") + ":26"},
      {{dir.file("bad"), dir.file("out"), "100"}, dir.file("bad") + ":26"},
      {{dir.file("in"), dir.file("no/out"), "10"}, dir.file("no")},
      {{dir.file("in"), dir.file("no/out"), "100"}, dir.file("no/out")},
  };
  for (const auto& c : cases) {
    const RunResult result = forestMix(c.args);
    const std::string where = c.args[0] + " " + c.args[1] + " " + c.args[2];
    EXPECT_EQ(result.exitCode, 1) << where;
    EXPECT_NE(result.err.find(c.messagePart), std::string::npos) << where << ": " << result.err;
    // A value that cannot be used is followed by the usage text, on standard output.
    const bool badValue = c.messagePart.find("block_size") == 0;
    if (badValue) {
      EXPECT_EQ(result.out, usageText(forestMixCommandLine())) << where;
    }
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"bad", "in"})) << where;
  }
}

}  // namespace
