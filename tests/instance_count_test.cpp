#include "common/instance_count.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

TEST(CountInstancesTest, CountsTheLinesThatAreInstances) {
  const struct {
    std::string text;
    long long instances;
  } cases[] = {
      {"", 0},
      {"1 1:1\n", 1},
      {"1 1:1", 1},                          // no line end after the last line
      {"# header\n1 1:1\n#c\n-1 2:1\n", 2},  // comment lines are no instances
      {"\n\n", 2},                           // an empty line is an instance
      {"1 1:1 # note\r\n-1\r\n", 2},
      {std::string(3 << 20, 'x') + "\n1\n", 2},  // a line longer than the reading buffer
  };
  TempDir dir;
  for (const auto& c : cases) {
    writeFile(dir.file("data"), c.text);
    EXPECT_EQ(countInstances(dir.file("data")), c.instances) << c.text.substr(0, 40);
  }
}

TEST(CountInstancesTest, UnknownForWhatCannotBeCountedAhead) {
  TempDir dir;
  writeFile(dir.file("data.gz"), std::string("\x1f\x8b\x08\x00", 4) + "compressed\n");
  EXPECT_EQ(countInstances(dir.file("data.gz")), -1);
  EXPECT_EQ(countInstances(dir.path().string()), -1);  // a directory
  EXPECT_EQ(countInstances(dir.file("missing")), -1);
}

TEST(FindStretchStartsTest, GivesWhereEveryStretchBeginsCountingCommentLinesInTheLineNumbers) {
  TempDir dir;
  // Lines: 0 "# a", 1 "1 1:1", 2 "2", 3 "#b", 4 "3", 5 "4", 6 "5" (no line end).
  writeFile(dir.file("data"), "# a\n1 1:1\n2\n#b\n3\n4\n5");
  std::vector<DataPosition> starts;
  ASSERT_EQ(findStretchStarts(dir.file("data"), 2, 2, &starts), 5);
  ASSERT_EQ(starts.size(), 3u);
  const long long offsets[] = {4, 15, 19};
  const long lines[] = {1, 4, 6};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(starts[k].byteOffset, offsets[k]) << k;
    EXPECT_EQ(starts[k].lineNumber, lines[k]) << k;
    EXPECT_EQ(starts[k].instanceId, 2 * k) << k;
  }

  // Each stretch read from its start holds its own instances and names its own lines.
  DataLoader loader(dir.file("data"));
  ASSERT_TRUE(loader.startAt(starts[1]).isOk());
  std::vector<Instance*> read;
  ASSERT_TRUE(loader.readData(2, &read).isOk());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]->label, 3);
  EXPECT_EQ(read[0]->instanceId, 2);
  EXPECT_EQ(read[1]->instanceId, 3);
  for (Instance* x : read) delete x;
  read.clear();

  writeFile(dir.file("bad"), "1\n#c\n2\nx\n");
  ASSERT_EQ(findStretchStarts(dir.file("bad"), 2, 2, &starts), 3);
  DataLoader bad(dir.file("bad"));
  ASSERT_TRUE(bad.startAt(starts[1]).isOk());
  const Status status = bad.readData(2, &read);
  EXPECT_EQ(status.message(), dir.file("bad") + ":4: label \"x\" is not an integer");
  for (Instance* x : read) delete x;

  EXPECT_EQ(findStretchStarts(dir.file("missing"), 2, 2, &starts), -1);
  EXPECT_TRUE(starts.empty());
}

// The file is scanned in chunks of 8 MiB on several threads: lines that straddle a chunk's edge,
// and a comment line and an instance line that begin right on one, are found as one reader finds
// them.
TEST(FindStretchStartsTest, ChunksOfTheScanJoinAsOneReaderWouldSeeTheLines) {
  constexpr std::size_t kChunk = 8 << 20;
  std::string text;
  // Lands the next line exactly on offset, with a filler line of at least two bytes.
  auto landOn = [&text](std::size_t offset) {
    text += std::string(offset - text.size() - 1, 'f') + "\n";
  };
  for (int i = 0; text.size() < kChunk - 300; ++i) {
    text +=
        (i % 17 == 0 ? "# c" : "1 2:3") + std::string(static_cast<std::size_t>(i % 90), ' ') + "\n";
  }
  landOn(kChunk);
  text += "# on the edge\n";
  while (text.size() < 2 * kChunk - 300) text += "-1 1:1 # a longer line than the others\n";
  landOn(2 * kChunk);
  text += "1 1:1\n";
  while (text.size() < 2 * kChunk + 5000) text += "1 1:1\n";
  text += "1 1:1";  // no line end
  TempDir dir;
  writeFile(dir.file("data"), text);

  std::vector<DataPosition> expected;
  long lines = 0;
  long long instances = 0;
  for (std::size_t offset = 0; offset < text.size(); ++lines) {
    if (text[offset] != '#') {
      if (instances % 1000 % 300 == 0)
        expected.push_back({static_cast<long long>(offset), lines, static_cast<int>(instances)});
      ++instances;
    }
    const std::size_t newline = text.find('\n', offset);
    offset = newline == std::string::npos ? text.size() : newline + 1;
  }
  for (int threads : {1, 3}) {
    std::vector<DataPosition> starts;
    long long count = -1;
#pragma omp parallel num_threads(threads)
#pragma omp single
    count = findStretchStarts(dir.file("data"), 1000, 300, &starts);
    EXPECT_EQ(count, instances) << threads;
    ASSERT_EQ(starts.size(), expected.size()) << threads;
    for (std::size_t j = 0; j < starts.size(); ++j) {
      EXPECT_EQ(starts[j].byteOffset, expected[j].byteOffset) << j;
      EXPECT_EQ(starts[j].lineNumber, expected[j].lineNumber) << j;
      EXPECT_EQ(starts[j].instanceId, expected[j].instanceId) << j;
    }
    EXPECT_EQ(countInstances(dir.file("data")), instances);
  }
}

TEST(FindStretchStartsTest, CutsEveryStretchIntoPiecesThatBeginAfreshWithEachStretch) {
  TempDir dir;
  // Eleven instances "0" .. "10", a comment line before the fourth: stretches of 5 in pieces of 2
  // begin at instances 0 2 4 | 5 7 9 | 10, and the last stretch has one piece.
  std::string text;
  for (int i = 0; i < 11; ++i) text += (i == 3 ? "#\n" : "") + std::to_string(i) + "\n";
  writeFile(dir.file("data"), text);
  std::vector<DataPosition> starts;
  ASSERT_EQ(findStretchStarts(dir.file("data"), 5, 2, &starts), 11);
  const int ids[] = {0, 2, 4, 5, 7, 9, 10};
  ASSERT_EQ(starts.size(), std::size(ids));
  for (std::size_t j = 0; j < starts.size(); ++j) {
    EXPECT_EQ(starts[j].instanceId, ids[j]) << j;
    EXPECT_EQ(starts[j].lineNumber, ids[j] + (ids[j] >= 3 ? 1 : 0)) << j;
    // Each piece read from its start begins with its own instance.
    DataLoader loader(dir.file("data"));
    ASSERT_TRUE(loader.startAt(starts[j]).isOk());
    OwnedInstances<std::vector<Instance*>> read;
    ASSERT_TRUE(loader.readData(1, &read.items()).isOk());
    ASSERT_EQ(read.items().size(), 1u);
    EXPECT_EQ(read.items()[0]->label, ids[j]) << j;
    EXPECT_EQ(read.items()[0]->instanceId, ids[j]) << j;
  }
}

}  // namespace
