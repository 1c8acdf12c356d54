/*
 * Checks the byte format of block files by comparing hand-written hex with what the writer and the
 * readers make of it. The fixture builds one two-entry block, which is streamed out, read back,
 * written to a file and cut at every length. Tables of damaged records then go through the file
 * reader, which must return an error naming the path and leave the block empty. Reading a single
 * entry out of raw bytes is tested apart, since it reports its outcome as a RecordRead code and a
 * fault text. A last test builds a real tree and compares its files with bytes worked out by hand.
 */
#include "index/block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "index/bsp_tree_builder.h"
#include "index/distance.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

// Bytes from hex digits; blanks are ignored.
std::string fromHex(const std::string& hex) {
  // Two digits make one byte, in the order written, so multi-byte numbers must be given lowest
  // byte first: 10 is "0a000000" and -2 is "feffffff". A single digit left over at the end is
  // dropped.
  std::string bytes;
  std::string digits;
  for (char c : hex) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  return bytes;
}

// The pairs are appended in the order given, so callers list them by ascending index, as a
// readable record requires.
std::unique_ptr<Instance> makeInstance(int id, int label,
                                       const std::vector<std::pair<uint32_t, double>>& pairs) {
  auto x = std::make_unique<Instance>();
  x->instanceId = id;
  x->label = label;
  for (const auto& [index, value] : pairs) x->features->push_back(index, value);
  return x;
}

// The bounds of an index of 10 instances and 4 features.
const RecordBounds kBounds = {10, 4, std::nullopt};

// Two entries under parent 4: id 7, label 1, features (1, 0.5) (3, -2), subtree size 3; id 9,
// label -1, no features, subtree size 1.
const char kTwoEntryBlock[] =
    "02000000"
    "07000000 01000000 02000000 01000000 000000000000e03f 03000000 00000000000000c0 03000000 "
    "04000000"
    "09000000 ffffffff 00000000 01000000 04000000";

// Fixture holding in memory the block that kTwoEntryBlock spells out in hex; a change to one has
// to be made in the other as well.
class TwoEntryBlock : public ::testing::Test {
 protected:
  // The block only points at the two instances, which the unique_ptr members own. Its ids are left
  // unset although the expected bytes contain 7 and 9, so the writer has to take the identifiers
  // from the instances.
  TwoEntryBlock()
      : first_(makeInstance(7, 1, {{1, 0.5}, {3, -2.0}})), second_(makeInstance(9, -1, {})) {
    block_.instances = {first_.get(), second_.get()};
    block_.subtreeSizes = {3, 1};
    block_.parentId = 4;
  }
  // The destructor body runs before the members are destroyed, so the block is cleared while the
  // instances it points at still exist.
  ~TwoEntryBlock() override { block_.clear(); }

  std::unique_ptr<Instance> first_;
  std::unique_ptr<Instance> second_;
  Block block_;
};

// The size is 68 bytes: 4 for the entry count, 20 for the five 4-byte fields of the first entry,
// 12 for each of its two features (a 4-byte index and an 8-byte value), and 20 for the second
// entry, which has no features.
TEST_F(TwoEntryBlock, WriterProducesTheHandComputedBytes) {
  std::ostringstream out;
  out << block_;
  EXPECT_EQ(out.str(), fromHex(kTwoEntryBlock));
  EXPECT_EQ(out.str().size(), 4u + (20 + 12 * 2) + 20);
}

// The stream operator takes no RecordBounds, unlike readBlockFile. Values are compared exactly,
// because doubles are stored as their own bytes and not as text.
TEST_F(TwoEntryBlock, ReadingBackGivesTheSameBlock) {
  std::istringstream in(fromHex(kTwoEntryBlock));
  Block read;
  ASSERT_TRUE(in >> read);
  ASSERT_EQ(read.count(), 2);
  EXPECT_EQ(read.ids, (std::vector<int>{7, 9}));
  EXPECT_EQ(read.subtreeSizes, (std::vector<int>{3, 1}));
  EXPECT_EQ(read.parentId, 4);
  for (int i = 0; i < 2; ++i) {
    const Instance& expected = *block_.instances[i];
    const Instance& got = *read.instances[i];
    EXPECT_EQ(got.instanceId, expected.instanceId);
    EXPECT_EQ(got.label, expected.label);
    ASSERT_EQ(got.features->size(), expected.features->size());
    for (std::size_t k = 0; k < got.features->size(); ++k) {
      EXPECT_EQ(got.features->pairs()[k].index, expected.features->pairs()[k].index);
      EXPECT_EQ(got.features->pairs()[k].value, expected.features->pairs()[k].value);
    }
  }
  // 0.5 squared plus -2 squared is 0.25 + 4. The norm is not part of the record, so it has to be
  // worked out from the features that were read.
  EXPECT_EQ(read.instances[0]->features->squaredNorm(), 4.25);
  // The instances of a block that was read have no unique_ptr behind them as those of the fixture
  // do, so each test releases them itself.
  read.deleteInstances();
}

TEST_F(TwoEntryBlock, FileHelpersRoundTripAndRejectEveryTruncation) {
  TempDir dir;
  const std::string path = dir.file("r");
  ASSERT_TRUE(writeBlockFile(path, block_).isOk());
  const std::string bytes = readFile(path);
  ASSERT_EQ(bytes, fromHex(kTwoEntryBlock));

  Block read;
  ASSERT_TRUE(readBlockFile(path, kBounds, &read).isOk());
  EXPECT_EQ(read.ids, (std::vector<int>{7, 9}));
  read.deleteInstances();

  // Tries prefixes of 0 to 67 bytes. The same Block is reused throughout, so the count check also
  // shows that no failed read leaves entries behind, not even when the cut falls after a complete
  // first entry.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    writeFile(path, bytes.substr(0, length));
    const Status status = readBlockFile(path, kBounds, &read);
    ASSERT_FALSE(status.isOk()) << "prefix of " << length << " bytes";
    EXPECT_NE(status.message().find(path), std::string::npos);
    EXPECT_EQ(read.count(), 0);
  }
}

// Entry 9 is the last one, so finding it means stepping over entry 7 and its features. Identifier
// 4 occurs in the bytes only as the parent, never as an entry, which is why asking for it gives
// kEnd.
TEST_F(TwoEntryBlock, OneEntryIsReadOutOfTheBytesAndEveryTruncationBeforeItsEndIsRejected) {
  const std::string bytes = fromHex(kTwoEntryBlock);
  Instance x;
  std::string fault;
  ASSERT_EQ(readBlockEntry(bytes, kBounds, 9, &x, &fault), RecordRead::kRecord);
  EXPECT_EQ(x.instanceId, 9);
  EXPECT_EQ(x.label, -1);
  EXPECT_TRUE(x.features->empty());
  // The storage of the instance read before is reused.
  ASSERT_EQ(readBlockEntry(bytes, kBounds, 7, &x, &fault), RecordRead::kRecord);
  EXPECT_EQ(x.instanceId, 7);
  EXPECT_EQ(x.features->pairs().size(), 2u);
  EXPECT_EQ(x.features->pairs()[1].index, 3u);
  EXPECT_EQ(x.features->pairs()[1].value, -2.0);
  EXPECT_EQ(readBlockEntry(bytes, kBounds, 4, &x, &fault), RecordRead::kEnd);

  // Because 9 is the last entry, every shorter prefix stops before that entry is complete. The
  // result must be kTruncated and not kEnd, which would claim that the block has no such entry.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_EQ(readBlockEntry(bytes.substr(0, length), kBounds, 9, &x, &fault),
              RecordRead::kTruncated)
        << "prefix of " << length << " bytes";
  }
}

// The search checks the records it passes and stops at the one it wants: asking for 8 reports the
// NaN in record 2, while asking for 7 in the same bytes succeeds.
TEST(BlockTest, AnEntryReadAloneIsCheckedAgainstTheIndexAndNamedByItsRecord) {
  // Ids 7 and 8 under parent 4, one feature each: 1.0 and a NaN.
  const std::string first =
      "07000000 01000000 01000000 02000000 000000000000f03f 01000000 04000000";
  const std::string nan = "08000000 01000000 01000000 02000000 000000000000f87f 01000000 04000000";
  const std::string bytes = fromHex("02000000" + first + nan);
  Instance x;
  std::string fault;
  ASSERT_EQ(readBlockEntry(bytes, kBounds, 8, &x, &fault), RecordRead::kCorrupt);
  EXPECT_EQ(fault, "record 2 has a value that is not finite at feature index 2");
  EXPECT_EQ(readBlockEntry(bytes, kBounds, 7, &x, &fault), RecordRead::kRecord);
  // A feature count of -2 must be refused as corrupt before it is used as a length; the bytes
  // after it would otherwise be misread as features.
  const std::string negative = fromHex("01000000 07000000 01000000 feffffff 01000000 04000000");
  ASSERT_EQ(readBlockEntry(negative, kBounds, 7, &x, &fault), RecordRead::kCorrupt);
  EXPECT_EQ(fault, "record 1 has a negative feature count -2");
}

TEST_F(TwoEntryBlock, BytesAreReadRelativeToAnOpenDirectoryAndErrorsNameTheWholePath) {
  TempDir dir;
  const std::string path = dir.file("r_2");
  ASSERT_TRUE(writeBlockFile(path, block_).isOk());
  // The descriptor of the open directory is passed along with the full path, and the error for r_3
  // still has to show the full path.
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  // Starts with old content to show that reading replaces the string and does not append to it.
  std::string bytes = "left over";
  EXPECT_TRUE(readBlockFileBytes(path, &bytes, directory).isOk());
  EXPECT_EQ(bytes, fromHex(kTwoEntryBlock));
  const Status missing = readBlockFileBytes(dir.file("r_3"), &bytes, directory);
  EXPECT_EQ(missing.message(), "cannot open block file " + dir.file("r_3"));
  close(directory);
  // A directory, a FIFO or a device in a block file's place is refused without reading it.
  EXPECT_EQ(readBlockFileBytes(dir.path().string(), &bytes).message(),
            "block file " + dir.path().string() + " is not a regular file");
  // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would hang
  // the test here.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(readBlockFileBytes(dir.file("fifo"), &bytes).message(),
            "block file " + dir.file("fifo") + " is not a regular file");
}

TEST(BlockTest, CorruptFilesAreErrorsNamingThePath) {
  const std::string entry = "07000000 01000000 00000000";  // id 7, label 1, no features
  // Each case breaks one rule of the format. A subtree size counts the entry itself, so 1 is the
  // smallest, and all entries of a block share one parent, so 4 followed by 5 is corrupt. A single
  // byte after the last entry is enough to refuse the file.
  const struct {
    const char* name;
    std::string hex;
  } cases[] = {
      {"negative count", "ffffffff"},
      {"huge count, few bytes", "ffffff7f" + entry + "01000000 04000000"},
      {"negative feature count", "01000000 07000000 01000000 feffffff"},
      {"subtree size 0", "01000000" + entry + "00000000 04000000"},
      {"entries disagree on the parent",
       "02000000" + entry + "01000000 04000000" + entry + "01000000 05000000"},
      {"bytes after the record", "01000000" + entry + "01000000 04000000 00"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("r_1");
    writeFile(path, fromHex(c.hex));
    Block read;
    const Status status = readBlockFile(path, kBounds, &read);
    EXPECT_FALSE(status.isOk()) << c.name;
    EXPECT_NE(status.message().find(path), std::string::npos) << c.name;
    EXPECT_EQ(read.count(), 0) << c.name;
  }
  Block read;
  EXPECT_FALSE(readBlockFile(dir.file("missing"), kBounds, &read).isOk());
}

// Every record is checked against the index as it is read; the message names the file and the
// record (counted from 1) and the block stays empty.
TEST(BlockTest, RecordsOutsideTheIndexAreErrorsNamingTheRecord) {
  // A valid record placed first in the two-record cases, so that the message must count up to
  // record 2 to be right.
  const std::string good = "07000000 01000000 01000000 02000000 000000000000f03f 01000000 04000000";
  // id 8, label 1, two features, then subtree size 1 and parent 4.
  const auto second = [](const std::string& pairs) {
    return "08000000 01000000 02000000" + pairs + "01000000 04000000";
  };
  const std::string one = "000000000000f03f";
  // Bounds are exclusive: with 10 instances and 4 features, identifier 10 and index 4 are the
  // first ones refused. In the last four cases the file ends early, yet the message names the bad
  // number and not a truncation, so identifiers and counts are checked before what follows them is
  // needed. In the overflow case both values are finite and only the sum of their squares is not.
  const struct {
    const char* name;
    std::string hex;
    const char* message;
  } cases[] = {
      {"a NaN", "02000000" + good + second("00000000" + one + "02000000 000000000000f87f"),
       ": record 2 has a value that is not finite at feature index 2"},
      {"an infinity", "02000000" + good + second("00000000 000000000000f0ff 02000000" + one),
       ": record 2 has a value that is not finite at feature index 0"},
      {"a squared norm that overflows",
       "02000000" + good + second("00000000 0000000000005f7f 02000000" + one),
       ": record 2 has values whose squared norm is not finite"},
      {"an index at the feature count",
       "02000000" + good + second("00000000" + one + "04000000" + one),
       ": record 2 has feature index 4, not below the feature count 4"},
      {"a repeated index", "02000000" + good + second("03000000" + one + "03000000" + one),
       ": record 2 has feature index 3 after index 3: indices must ascend strictly"},
      {"descending indices", "02000000" + good + second("03000000" + one + "01000000" + one),
       ": record 2 has feature index 1 after index 3"},
      {"an identifier outside the index", "01000000 0a000000 01000000 00000000 01000000 04000000",
       ": record 1 has instance identifier 10, outside the index (10 instances)"},
      {"more features than the index has", "01000000 07000000 01000000 05000000",
       ": record 1 has 5 features, more than the feature count 4"},
      {"a negative feature count", "01000000 07000000 01000000 feffffff",
       ": record 1 has a negative feature count -2"},
      {"more entries than the index has instances", "0b000000" + good,
       ": it lists 11 entries, more than the index has instances (10)"},
  };
  TempDir dir;
  const std::string path = dir.file("r_1");
  for (const auto& c : cases) {
    writeFile(path, fromHex(c.hex));
    Block read;
    const Status status = readBlockFile(path, kBounds, &read);
    // Only the beginning of the message is compared, so a case may leave out the end of it, as the
    // one with descending indices does.
    EXPECT_EQ(status.message().find("corrupt block file " + path + c.message), 0u)
        << c.name << ": " << status.message();
    EXPECT_EQ(read.count(), 0) << c.name;
  }
}

TEST(BlockTest, EmptyBlockIsTheCountAlone) {
  Block empty;
  std::ostringstream out;
  out << empty;
  EXPECT_EQ(out.str(), fromHex("00000000"));
  std::istringstream in(out.str());
  Block read;
  // A stale parent shows that reading resets the field: an empty block has no entry to take a
  // parent from, and 0 results.
  read.parentId = 9;
  ASSERT_TRUE(in >> read);
  EXPECT_EQ(read.count(), 0);
  EXPECT_EQ(read.parentId, 0);
}

// A width-1 tree over two instances: the pivot is whichever is drawn, the other its only child.
TEST(BlockTest, TinyTreeWritesTheHandComputedFiles) {
  auto a = makeInstance(10, 1, {{2, 1.0}});
  auto b = makeInstance(11, -1, {{2, 3.0}});
  const std::string aRecord = "0a000000 01000000 01000000 02000000 000000000000f03f";
  const std::string bRecord = "0b000000 ffffffff 01000000 02000000 0000000000000840";
  TempDir dir;
  RandomGenerator random;
  BSPTreeBuilder tree(1, boundaryDistFunc, random);
  tree.addInstance(a.get());
  tree.addInstance(b.get());
  ASSERT_TRUE(tree.build(dir.file("r")).isOk());
  EXPECT_EQ(tree.blockCount(), 2);

  // Instances are numbered from 0 in the order they were added, and -1 stands for the parent of
  // the root, so {0} means that a was drawn as the pivot. The expected bytes are chosen to match,
  // as either draw is correct.
  const bool aIsPivot = tree.childrenOf(-1) == std::vector<int>{0};
  const std::string& pivot = aIsPivot ? aRecord : bRecord;
  const std::string& child = aIsPivot ? bRecord : aRecord;
  const std::string pivotId = aIsPivot ? "0a000000" : "0b000000";
  // The root block has parent -1 and its pivot a subtree size of 2, itself and the child. The
  // child's file is r_0 whichever instance was drawn, while its parent field holds the pivot's
  // identifier, 10 or 11.
  EXPECT_EQ(readFile(dir.file("r")), fromHex("01000000" + pivot + "02000000 ffffffff"));
  EXPECT_EQ(readFile(dir.file("r_0")), fromHex("01000000" + child + "01000000" + pivotId));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 2);
}

}  // namespace
