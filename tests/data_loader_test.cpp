#include "common/data_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using testing_support::gzipped;
using testing_support::TempDir;
using testing_support::writeFile;

// Instances read into a container of pointers belong to the caller. Freeing them in a destructor
// also covers the early return of a failed ASSERT.
struct Owned {
  std::vector<Instance*> all;
  ~Owned() {
    for (Instance* x : all) delete x;
  }
};

TEST(DataLoaderTest, ReadsIdentifiersLabelsFeaturesAndDimension) {
  TempDir dir;
  writeFile(dir.file("d"), "# header\n1 1:0.5 2:1\n\n-1 3:2 # x\n");
  DataLoader loader(dir.file("d"));
  ASSERT_TRUE(loader.isOpen());
  Owned read;
  ASSERT_TRUE(loader.readData(2147483647, &read.all).isOk());
  ASSERT_EQ(read.all.size(), 3u);
  // The empty line counts as an instance, with label 0 and identifier 1, while the header comment
  // takes no identifier. Four lines therefore give three instances.
  const int labels[] = {1, 0, -1};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(read.all[k]->instanceId, k);
    EXPECT_EQ(read.all[k]->label, labels[k]);
  }
  EXPECT_EQ(read.all[0]->features->size(), 2u);
  EXPECT_EQ(read.all[1]->features->size(), 0u);
  EXPECT_EQ(read.all[2]->features->pairs()[0].index, 3u);
  EXPECT_EQ(read.all[2]->features->pairs()[0].value, 2.0);
  // The dimension is the largest index plus one, here 3 + 1, because indices start at 0.
  EXPECT_EQ(loader.dimension(), 4);
  EXPECT_EQ(loader.instancesRead(), 3);
  EXPECT_TRUE(loader.atEnd());
}

TEST(DataLoaderTest, ChunksContinueIdentifiersAndSkipComments) {
  TempDir dir;
  writeFile(dir.file("d"), "1 9:1\n#c\n-1 0:1\n#c\n1\r\n-1 2:1\r\n1 1:1");  // no newline at the end
  DataLoader loader(dir.file("d"));
  std::deque<Instance*> chunk;
  Owned owner;
  // With at most two instances per call, the five instances arrive as 2, 2 and 1. Comment lines do
  // not count towards the limit, and identifiers carry on from the previous chunk.
  const std::vector<std::vector<int>> expected = {{0, 1}, {2, 3}, {4}};
  for (const std::vector<int>& ids : expected) {
    EXPECT_FALSE(loader.atEnd());
    const Status status = loader.readData(2, &chunk);
    ASSERT_TRUE(status.isOk()) << status.message();
    ASSERT_EQ(chunk.size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(chunk[k]->instanceId, ids[k]);
    // The pointers move to the owner before the chunk is cleared, since clearing a deque of
    // pointers frees no instance.
    owner.all.insert(owner.all.end(), chunk.begin(), chunk.end());
    chunk.clear();
  }
  EXPECT_TRUE(loader.atEnd());
  // The largest index, 9, is in the first chunk, so the dimension has to be kept across calls and
  // not taken from the last chunk.
  EXPECT_EQ(loader.dimension(), 10);
  EXPECT_EQ(loader.instancesRead(), 5);
  EXPECT_EQ(loader.nextInstanceId(), 5);
  ASSERT_TRUE(loader.readData(2, &chunk).isOk());
  EXPECT_TRUE(chunk.empty());
  ASSERT_TRUE(loader.readData(0, &chunk).isOk());
}

TEST(DataLoaderTest, DimensionCoversTheLargestIndex) {
  TempDir dir;
  writeFile(dir.file("a"), "1 0:1\n");
  writeFile(dir.file("b"), "1\n");
  writeFile(dir.file("c"), "1 9:1\n1 2:1\n");
  // A file whose instances have no features still has dimension 1. In the third file the largest
  // index comes first, so a later, smaller one must not lower the result.
  const std::pair<const char*, int> cases[] = {{"a", 1}, {"b", 1}, {"c", 10}};
  for (const auto& [name, dimension] : cases) {
    DataLoader loader(dir.file(name));
    Owned read;
    ASSERT_TRUE(loader.readData(100, &read.all).isOk());
    EXPECT_EQ(loader.dimension(), dimension) << name;
  }
}

TEST(DataLoaderTest, LongLinesAcrossBufferBoundaries) {
  TempDir dir;
  std::string line = "1";
  // Each line comes to about 2.1 MB and the file to about 17 MB, so lines have to be pieced
  // together from several buffer fills.
  for (int i = 1; i <= 200000; ++i) line += " " + std::to_string(i) + ":0.5";
  std::string text;
  for (int k = 0; k < 8; ++k) text += line + "\n";
  writeFile(dir.file("d"), text);
  DataLoader loader(dir.file("d"));
  Owned read;
  ASSERT_TRUE(loader.readData(100, &read.all).isOk());
  ASSERT_EQ(read.all.size(), 8u);
  for (Instance* x : read.all) {
    ASSERT_EQ(x->features->size(), 200000u);
    EXPECT_EQ(x->features->pairs().back().index, 200000u);
  }
}

TEST(DataLoaderTest, ReadsIntoAnArrayWhatItReadsIntoInstances) {
  TempDir dir;
  writeFile(dir.file("d"), "# header\n1 1:0.5 2:1\n\n-1 7:2 3:1 # x\n2 4:1e-3\n");
  DataLoader instancesLoader(dir.file("d"));
  Owned instances;
  ASSERT_TRUE(instancesLoader.readData(10, &instances.all).isOk());
  DataLoader arrayLoader(dir.file("d"));
  InstanceArray array;
  ASSERT_TRUE(arrayLoader.readData(10, &array).isOk());
  EXPECT_TRUE(arrayLoader.atEnd());
  EXPECT_EQ(arrayLoader.dimension(), instancesLoader.dimension());
  EXPECT_EQ(arrayLoader.instancesRead(), instancesLoader.instancesRead());
  ASSERT_EQ(array.size(), static_cast<int>(instances.all.size()));
  // Both forms must agree exactly, including the order of the pairs: the second instance is
  // written as 7 then 3, and the squared norm is compared without a tolerance.
  for (int i = 0; i < array.size(); ++i) {
    SCOPED_TRACE(i);
    const Instance& x = *instances.all[i];
    const InstanceView view = array.view(i);
    EXPECT_EQ(view.instanceId, x.instanceId);
    EXPECT_EQ(view.label, x.label);
    ASSERT_EQ(view.features.size(), x.features->size());
    for (std::size_t k = 0; k < view.features.size(); ++k) {
      EXPECT_EQ(view.features.begin()[k].index, x.features->pairs()[k].index);
      EXPECT_EQ(view.features.begin()[k].value, x.features->pairs()[k].value);
    }
    EXPECT_EQ(view.squaredNorm, x.features->squaredNorm());
  }
}

TEST(DataLoaderTest, MalformedLineStopsAnArrayWithTheSameMessage) {
  TempDir dir;
  writeFile(dir.file("d"), "1 1:1\n1 2:x\n");
  DataLoader instancesLoader(dir.file("d"));
  Owned instances;
  const Status expected = instancesLoader.readData(10, &instances.all);
  DataLoader arrayLoader(dir.file("d"));
  InstanceArray array;
  const Status status = arrayLoader.readData(10, &array);
  ASSERT_FALSE(status.isOk());
  EXPECT_EQ(status.message(), expected.message());
  // The instance read before the malformed line stays in the array; an error does not undo earlier
  // lines.
  EXPECT_EQ(array.size(), 1);
}

TEST(DataLoaderTest, MalformedLineStopsWithFileAndLine) {
  TempDir dir;
  writeFile(dir.file("d"), "1 1:1\n# c\n1 2:x\n1 3:1\n");
  DataLoader loader(dir.file("d"));
  Owned read;
  const Status status = loader.readData(10, &read.all);
  // The line number counts comment lines too: the bad line is the second data line but the third
  // of the file. The valid line after it is not read.
  EXPECT_EQ(status.message(), dir.file("d") + ":3: feature \"2:x\" has no readable value");
  EXPECT_EQ(read.all.size(), 1u);
}

TEST(DataLoaderTest, MissingFileReadsAsEmpty) {
  DataLoader loader("/nonexistent/file");
  EXPECT_FALSE(loader.isOpen());
  EXPECT_TRUE(loader.atEnd());
  Owned read;
  // A missing file gives an OK status and no instances, so isOpen() is what tells it from an empty
  // file.
  ASSERT_TRUE(loader.readData(10, &read.all).isOk());
  EXPECT_TRUE(read.all.empty());
  EXPECT_EQ(loader.dimension(), 0);
}

// A file that opens but cannot be read (a directory; /proc/self/mem, whose first page is unmapped,
// fails with EIO even for root) must not read as an empty data file.
TEST(DataLoaderTest, ReadErrorIsReportedNotTakenForTheEnd) {
  TempDir dir;
  for (const std::string& path : {dir.path().string(), std::string("/proc/self/mem")}) {
    DataLoader loader(path);
    // The failure shows up only on reading, so atEnd() must still be false here; a loop that reads
    // until the end would otherwise skip the error.
    EXPECT_FALSE(loader.atEnd()) << path;
    Owned read;
    const Status status = loader.readData(10, &read.all);
    // rfind with position 0 tests for a prefix. What follows the prefix is left open.
    EXPECT_EQ(status.message().rfind("cannot read " + path + ": ", 0), 0u) << status.message();
    EXPECT_TRUE(read.all.empty());
    std::vector<instance> records;
    EXPECT_FALSE(DataLoader(path).readInstances(10, &records).isOk()) << path;
  }
}

// A line is capped: one of exactly the limit reads, one byte more stops with the file and line,
// wherever in the buffer the line lies and whether or not it ends with a newline.
TEST(DataLoaderTest, LinesLongerThanTheLimitStopWithFileAndLine) {
  TempDir dir;
  constexpr std::size_t kLimit = 300000;  // more than one block of the reader's buffer
  // A valid line of the given length: the padding is a comment.
  const auto lineOf = [](std::size_t bytes) { return "1 1:1 #" + std::string(bytes - 7, 'x'); };
  // The newline is not counted in the length: a line of kLimit bytes followed by one still reads.
  // Instances before the overlong line are kept, and a comment line before it moves the reported
  // number from 2 to 3.
  const struct {
    std::string text;
    std::size_t instances;
    std::string error;  // after the file name; empty when every line reads
  } cases[] = {
      {"1 1:1\n" + lineOf(kLimit) + "\n-1\n", 3, ""},
      {"1 1:1\n" + lineOf(kLimit), 2, ""},
      {"1 1:1\n# c\n" + lineOf(kLimit + 1) + "\n-1\n", 1, ":3: line longer than 300000 bytes"},
      {"1 1:1\n" + lineOf(kLimit + 1), 1, ":2: line longer than 300000 bytes"},
      {lineOf(3 * kLimit) + "\n", 0, ":1: line longer than 300000 bytes"},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("d"), c.text);
    DataLoader loader(dir.file("d"), kLimit);
    Owned read;
    const Status status = loader.readData(10, &read.all);
    EXPECT_EQ(status.message(), c.error.empty() ? "" : dir.file("d") + c.error);
    EXPECT_EQ(read.all.size(), c.instances) << c.error;
  }
}

// An input without any newline ends at the limit instead of filling memory.
TEST(DataLoaderTest, NewlineFreeInputEndsAtTheLimit) {
  // /dev/zero delivers zero bytes without end, so this read returns only because of the limit, 1
  // << 20 = 1048576 bytes.
  DataLoader loader("/dev/zero", 1 << 20);
  std::vector<instance> records;
  EXPECT_EQ(loader.readInstances(10, &records).message(),
            "/dev/zero:1: line longer than 1048576 bytes");
  EXPECT_FALSE(loader.atEnd());
}

// A line limit of the settings is the loader's limit; a bad setting fails every read, of every
// kind, with its error and reads nothing.
TEST(DataLoaderTest, LineLimitOfTheSettings) {
  TempDir dir;
  writeFile(dir.file("d"), "1 1:1\n1 1:1 2:1 3:1\n");
  {
    Owned read;
    EXPECT_EQ(DataLoader(dir.file("d"), LineLimit{10}).readData(10, &read.all).message(),
              dir.file("d") + ":2: line longer than 10 bytes");
  }
  const LineLimit bad{10, Status::error("bad setting")};
  Owned read;
  EXPECT_EQ(DataLoader(dir.file("d"), bad).readData(10, &read.all).message(), "bad setting");
  EXPECT_TRUE(read.all.empty());
  std::vector<instance> records;
  EXPECT_EQ(DataLoader(dir.file("d"), bad).readInstances(10, &records).message(), "bad setting");
  EXPECT_TRUE(records.empty());
  UnparsedLines lines;
  DataLoader(dir.file("d"), bad).readUnparsed(1 << 20, &lines);
  EXPECT_EQ(lines.error(lines.parseEach([](Instance*) {}), 0).message(), "bad setting");
}

TEST(DataLoaderTest, TellsWhetherTheFileEndsWithANewline) {
  TempDir dir;
  for (const auto& [text, newline] :
       {std::pair<std::string, bool>{"1 1:1\n", true}, {"1 1:1", false}, {"", false}}) {
    writeFile(dir.file("d"), text);
    DataLoader loader(dir.file("d"));
    Owned read;
    ASSERT_TRUE(loader.readData(10, &read.all).isOk());
    ASSERT_TRUE(loader.atEnd());
    EXPECT_EQ(loader.endsWithNewline(), newline) << text;
  }
}

TEST(DataLoaderTest, ShufflerRecordsHaveNoIdentifiers) {
  TempDir dir;
  writeFile(dir.file("d"), "1 1:1\n#c\n-1 5:2 3:1\n1 2:1\n");
  DataLoader loader(dir.file("d"));
  std::vector<instance> records;
  ASSERT_TRUE(loader.readInstances(2, &records).isOk());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].label, -1);
  // The line lists index 5 before 3, so these records are sorted as well.
  EXPECT_EQ(records[1].features.pairs()[0].index, 3u);
  EXPECT_EQ(loader.instancesRead(), 2);
  // Reading records leaves the dimension at 0 although index 5 was seen; callers that need the
  // dimension have to use readData.
  EXPECT_EQ(loader.dimension(), 0);
  EXPECT_FALSE(loader.atEnd());
}

// What a reader makes of a file: one "label index:value ..." line per instance, then its error.
struct Reading {
  std::string instances;
  std::string error;
};

// std::to_string prints six decimals, which is enough to tell the values in these tests apart:
// 1e-3 becomes 0.001000.
void describe(const Instance& x, std::string* out) {
  *out += std::to_string(x.label);
  for (const IndexValuePair& pair : *x.features) {
    *out += ' ' + std::to_string(pair.index) + ':' + std::to_string(pair.value);
  }
  *out += '\n';
}

// The reference for the block reader: one call with a limit far above the size of the test files.
// Instances read before an error are described too, so both parts of the result can be compared.
Reading readAll(const std::string& path, std::size_t maxLineBytes) {
  DataLoader loader(path, maxLineBytes);
  Owned read;
  Reading reading;
  reading.error = loader.readData(1 << 30, &read.all).message();
  for (const Instance* x : read.all) describe(*x, &reading.instances);
  return reading;
}

// The scorers' way: blocks of about blockBytes unparsed, parsed afterwards, errors settled in
// order.
Reading readUnparsedBlocks(const std::string& path, std::size_t maxLineBytes,
                           std::size_t blockBytes) {
  DataLoader loader(path, maxLineBytes);
  Reading reading;
  long linesBefore = 0;
  while (!loader.atEnd()) {
    UnparsedLines lines;
    loader.readUnparsed(blockBytes, &lines);
    const UnparsedLines::Outcome outcome =
        lines.parseEach([&](Instance* x) { describe(*x, &reading.instances); });
    reading.error = lines.error(outcome, linesBefore).message();
    linesBefore += outcome.lines;
    // Stopping at the first error keeps a later block from overwriting it with its own message or
    // an empty one.
    if (!reading.error.empty() || lines.endReading()) break;
  }
  return reading;
}

// An instance line of more than bytes bytes, without its line end.
std::string longInstanceLine(std::size_t bytes) {
  std::string line = "1";
  for (int index = 1; line.size() <= bytes; ++index) line += ' ' + std::to_string(index) + ":1";
  return line;
}

// Lines read in blocks and parsed apart give the instances, the line numbers and the first error
// that reading them one by one gives, whatever the block size and wherever blocks end: comment
// and empty lines, line ends \r\n, no newline at the end, lines longer than the limit inside a
// block and after one, lines that span many buffer refills, malformed lines, compressed files and
// files that fail to read.
TEST(DataLoaderTest, UnparsedLinesParseAsReadDataReads) {
  TempDir dir;
  const std::string good = "1 1:1 3:2\n# comment\n\n-1 2:0.5\r\n1 4:1 2:3\n+1 7:1e-3\n";
  // Longer than a few of the reader's blocks, so that it is found across refills.
  const std::string spanning = longInstanceLine(900000);
  const struct {
    std::string text;
    std::size_t maxLineBytes;
  } cases[] = {
      {good, 1000},
      {good + "-1 5:1", 1000},
      {good + "1 1:x\n" + good + "1 2:\n", 1000},
      {good + "1 1:1 # a comment longer than the limit\n" + good, 12},
      {good + "1 1:1 1:2 1:3 1:4\n", 12},
      {good + "1 1:1 1:2 1:3 1:4", 12},
      {good + "1 1:1 3:x\n1 1:1 1:2 1:3 1:4\n", 12},
      {"", 1000},
      {"\n", 1000},
      {good + spanning + "\n" + good, 1 << 20},
      {good + spanning, 1 << 20},
      {good + spanning + "\n" + good, 600000},
  };
  for (const auto& c : cases) {
    for (const bool compressed : {false, true}) {
      const std::string path = dir.file(compressed ? "d.gz" : "d");
      writeFile(path, compressed ? gzipped(c.text) : c.text);
      const Reading expected = readAll(path, c.maxLineBytes);
      for (const std::size_t blockBytes : {1, 5, 16, 1 << 20}) {
        SCOPED_TRACE(c.text + " in blocks of " + std::to_string(blockBytes));
        const Reading blocks = readUnparsedBlocks(path, c.maxLineBytes, blockBytes);
        EXPECT_EQ(blocks.instances, expected.instances);
        EXPECT_EQ(blocks.error, expected.error);
      }
    }
  }
  const Reading directory = readUnparsedBlocks(dir.path().string(), 1000, 16);
  EXPECT_EQ(directory.error, readAll(dir.path().string(), 1000).error);
  EXPECT_NE(directory.error, "");
}

}  // namespace
