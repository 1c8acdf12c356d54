/*
 * Checks the reader of an on-disk index made of several trees, against small indexes written by
 * hand into a temporary directory. The fixture writes a valid index, and a test then reads it as
 * it is or damages one file and expects an error that names the cause. Instances reach the tests
 * in several ways: nearest-neighbour searches and scans visit them, the random and class files
 * hand out new objects that the test must delete, and fetch reads one back by identifier from the
 * place where the reader met it before. The cache and random generator belong to the fixture and
 * outlive each reader.
 */
#include "index/metric_forest_index_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "index/class_file.h"
#include "tests/hand_made_index.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

using hand_made_index::makeInstance;
using hand_made_index::writeBlock;
using hand_made_index::writeMetadata;
using hand_made_index::writeRecords;
using namespace testing_support;

// Visits everything, never stops by itself; records which trees it saw by their first identifier.
class CountingQuery : public Query {
 public:
  // Records the identifier, which stays usable after the search whatever becomes of the instance.
  // The flag is written on each visit, so removeAll_ decides for every instance whether the search
  // may drop it from later ones.
  double queryFunc(Instance* x, bool& remove) override {
    ++visitCount;
    visited_.push_back(x->instanceId);
    remove = removeAll_;
    if (collect_) found_.push_back(x);
    return 1.0;
  }
  bool terminate() override { return false; }
  // So large that no distance in these small trees reaches it, which keeps the search from
  // skipping a subtree as too far away.
  double curNNDist() override { return 1e300; }
  int resultCount() override { return static_cast<int>(found_.size()); }

  bool collect_ = false;
  bool removeAll_ = false;
  std::vector<int> visited_;
  // Borrowed pointers: the query does not delete them, and one test stores the address of a local
  // object here.
  std::vector<Instance*> found_;
};

// Frees what queryRandom and queryByLabel handed out. Emptying the deque as well lets a test fill
// it again without deleting an object twice.
void deleteAll(std::deque<Instance*>* instances) {
  for (Instance* x : *instances) delete x;
  instances->clear();
}

// An index of four trees of 3 instances; tree k holds identifier 3k (subtree 3) with children
// 3k+1 and 3k+2.
class MetricForestIndexReaderTest : public ::testing::Test {
 protected:
  // Also called again by tests that loop over damaged copies, to write the valid index anew. The
  // trees' counts add up to the 12 in the index metadata, which opening demands.
  void SetUp() override {
    // The pairs are width and instance count, so the third tree is the widest with 3.
    writeMetadata(index(), 12, {{2, 3}, {2, 3}, {3, 3}, {2, 3}});
    for (int k = 0; k < 4; ++k) {
      const std::string tree = index() + "/tree" + std::to_string(k);
      // The root block has no parent, written as -1, and the second block names the root instance
      // as its parent. For k = 2, r holds 6 with a subtree of 3, and r_0 holds 7 and 8 with 1
      // each.
      writeBlock(tree + "/r", -1, {{3 * k, 3}});
      writeBlock(tree + "/r_0", 3 * k, {{3 * k + 1, 1}, {3 * k + 2, 1}});
    }
  }
  std::string index() const { return dir_.file("idx"); }
  // Returns null when opening fails, after recording the failure: an EXPECT does not end the test,
  // so one that may see a damaged index checks the pointer itself.
  std::unique_ptr<MetricForestIndexReader> open() {
    std::unique_ptr<MetricForestIndexReader> reader;
    Status status = MetricForestIndexReader::open(index(), &cache_, &random_, &reader);
    EXPECT_TRUE(status.isOk()) << status.message();
    return reader;
  }
  // For the tests that expect an error; a reader that does open is destroyed on return.
  Status openStatus() {
    std::unique_ptr<MetricForestIndexReader> reader;
    return MetricForestIndexReader::open(index(), &cache_, &random_, &reader);
  }

  TempDir dir_;
  // Far more places than the 12 instances of the index, so eviction does not disturb these tests.
  LRUCache<int, Instance*> cache_{100};
  RandomGenerator random_;
};

TEST_F(MetricForestIndexReaderTest, OpensTheSizesAndTheWidestTree) {
  auto reader = open();
  EXPECT_EQ(reader->instanceSize(), 12);
  EXPECT_EQ(reader->featureSize(), 3);
  EXPECT_EQ(reader->indexSize(), 4);
  EXPECT_EQ(reader->treeWidth(), 3);
}

TEST_F(MetricForestIndexReaderTest, FetchReadsBackFromTheRandomFileOrTheBlockWhereAnInstanceLies) {
  // Records of different lengths, so that each offset counts the features before it.
  std::vector<Instance*> records = {makeInstance(7, 1, {{0, 0.5}, {2, 1.5}}),
                                    makeInstance(5, -1, {}), makeInstance(10, 1, {{1, 2.0}})};
  writeRecords(index() + "/random", records);
  auto reader = open();
  Instance* x = nullptr;
  EXPECT_FALSE(reader->fetch(7, &x).isOk());  // not met yet
  std::deque<Instance*> drawn;
  // Reading the records tells the reader where each one lies, which is what makes the fetches
  // below succeed.
  ASSERT_TRUE(reader->queryRandom(3, &drawn).isOk());
  for (const Instance* record : records) {
    // Record 10 starts after the two features of 7 and none of 5, so an offset that assumed a
    // fixed record length would miss it.
    ASSERT_TRUE(reader->fetch(record->instanceId, &x).isOk()) << record->instanceId;
    EXPECT_EQ(x->label, record->label);
    EXPECT_EQ(x->features->size(), record->features->size());
    // The fetched object is the one in the cache, so the test must not delete it, unlike those in
    // drawn.
    EXPECT_EQ(cache_.get(record->instanceId), x);
  }

  // An instance met by a scan comes back from its block; homes group the instances of one block.
  ASSERT_TRUE(reader->scan([](Instance*) {}).isOk());
  ASSERT_TRUE(reader->fetch(4, &x).isOk());
  EXPECT_EQ(x->instanceId, 4);
  // Both lie in tree1/r_0, while 7 lies in tree2/r_0. Instance 5 was also read from the random
  // file, yet after the scan its home is that of its block.
  EXPECT_EQ(reader->homeOf(4), reader->homeOf(5));
  EXPECT_NE(reader->homeOf(4), reader->homeOf(7));
  deleteAll(&drawn);
  for (Instance* record : records) delete record;
}

TEST_F(MetricForestIndexReaderTest, BadMetadataIsAnErrorNamingTheFile) {
  struct Case {
    std::string content;
    std::string message;
  };
  // The number after the file name is the line at fault: 2 for a bad or absent second line, 1 for
  // the negative count. The last case is well formed, so it gets past the parsing and is refused
  // for having no trees.
  const std::vector<Case> cases = {
      {"Number_of_Instances: 4\nNumber_of_features: x\nNumber_of_trees: 1\n",
       "idx/metainfo.txt:2: expected \"Number_of_features: <count>\""},
      {"Number_of_Instances: 4\n", "idx/metainfo.txt:2: missing line"},
      {"Number_of_Instances: -4\nNumber_of_features: 3\nNumber_of_trees: 1\n",
       "idx/metainfo.txt:1:"},
      {"Number_of_Instances: 0\nNumber_of_features: 0\nNumber_of_trees: 0\nNumber_of_blocks_total: "
       "0\nDuplicate_times: 1",
       "the index " + index() + " is empty: it holds no trees"},
  };
  for (const Case& c : cases) {
    writeFile(index() + "/metainfo.txt", c.content);
    Status status = openStatus();
    ASSERT_FALSE(status.isOk());
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
  }
  std::filesystem::remove(index() + "/metainfo.txt");
  EXPECT_NE(
      openStatus().message().find("cannot open index metadata file " + index() + "/metainfo.txt"),
      std::string::npos);

  // Makes the index's own metadata valid again, so that the error can only come from the tree
  // whose file is removed next.
  writeMetadata(index(), 6, {{2, 3}, {2, 3}});
  std::filesystem::remove(index() + "/tree1/metainfo.txt");
  EXPECT_NE(openStatus().message().find("tree1/metainfo.txt"), std::string::npos);
}

// The instance count sizes the trainer's bookkeeping: opening refuses one that is not the sum of
// the trees' counts, naming the index's metadata file, before anything is sized by it.
TEST_F(MetricForestIndexReaderTest, AnInstanceCountThatIsNotTheTreesIsRefusedAtOpen) {
  struct Case {
    std::string file;  // of the index
    std::string from;
    std::string to;
    std::string message;  // after "idx/metainfo.txt: "
  };
  // Only one number changes per case, and the sum follows the trees: three trees of 3 give 9, and
  // a tree that claims 4 gives 3 + 3 + 4 + 3 = 13. The first case claims the largest 32-bit int.
  const std::vector<Case> cases = {
      {"metainfo.txt", "Number_of_Instances: 12", "Number_of_Instances: 2147483647",
       "Number_of_Instances 2147483647 is not the 12 instances its trees hold"},
      {"metainfo.txt", "Number_of_Instances: 12", "Number_of_Instances: 11",
       "Number_of_Instances 11 is not the 12 instances its trees hold"},
      {"metainfo.txt", "Number_of_trees: 4", "Number_of_trees: 3",
       "Number_of_Instances 12 is not the 9 instances its trees hold"},
      {"tree2/metainfo.txt", "Number_of_Instances: 3", "Number_of_Instances: 4",
       "Number_of_Instances 12 is not the 13 instances its trees hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // Undoes the previous case's edit, so that one wrong number is present at a time.
    SetUp();
    const std::string path = index() + "/" + c.file;
    std::string text = readFile(path);
    // Without this check, replace would throw on a position that was not found.
    ASSERT_NE(text.find(c.from), std::string::npos);
    text.replace(text.find(c.from), c.from.size(), c.to);
    writeFile(path, text);
    // The index's metadata file is named even where a tree's file was edited, since the mismatch
    // is found by comparing the two.
    EXPECT_EQ(openStatus().message(), index() + "/metainfo.txt: " + c.message);
  }
}

// A pass over the whole index reads every instance once: one met twice (a tree directory that is a
// link to another tree) or fewer than the index holds (trees that hold less than their metadata
// says) ends it with an error, also the pass that opening makes to find the features in use.
TEST_F(MetricForestIndexReaderTest, APassThatMeetsAnInstanceTwiceOrTooFewIsAnError) {
  struct Case {
    std::string name;
    std::function<void()> damage;
    std::string message;
  };
  // Both kinds of damage leave the metadata adding up to 12, so opening accepts the index and only
  // reading the blocks can reveal them. In the first, tree1 repeats instances 0 to 2. In the
  // second, the new root counts a subtree of 1, so its old child block is not reached and 9 + 1 =
  // 10 instances are met.
  const std::vector<Case> cases = {
      {"a tree linked to another",
       [&] {
         std::filesystem::remove_all(index() + "/tree1");
         std::filesystem::create_directory_symlink("tree0", index() + "/tree1");
       },
       "corrupt index " + index() + ": instance 0 is held twice, the second time by " + index() +
           "/tree1"},
      {"a tree that holds less than its metadata says",
       [&] {
         writeBlock(index() + "/tree3/r", -1, {{9, 1}});
       },
       index() + "/metainfo.txt: Number_of_Instances 12 is not the 10 instances its trees hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.damage();
    auto reader = open();
    ASSERT_NE(reader, nullptr);
    std::vector<int> visited;
    const Status scanned = reader->scan([&](Instance* x) { visited.push_back(x->instanceId); });
    EXPECT_EQ(scanned.message(), c.message);
    // Equal sizes mean no repeats: the second copy of instance 0 ends the scan before the visitor
    // sees it.
    EXPECT_EQ(std::set<int>(visited.begin(), visited.end()).size(), visited.size());

    // Block files far too small for the features counted: opening scans them.
    std::string metainfo = readFile(index() + "/metainfo.txt");
    // 21 is the length of the text searched for, including its digit.
    metainfo.replace(metainfo.find("Number_of_features: 3"), 21, "Number_of_features: 1000");
    writeFile(index() + "/metainfo.txt", metainfo);
    EXPECT_EQ(openStatus().message(), c.message);
    // The next SetUp must start from nothing. Otherwise tree1 would still be a link, and writing
    // its files would overwrite those of tree0.
    std::filesystem::remove_all(index());
  }
}

// Block files far too small for the 1000 features the metadata counts: opening scans them for the
// features that occur, and a missing one is an error to return, not a reason to end the process.
TEST_F(MetricForestIndexReaderTest, AMissingBlockFileWhileTheFeaturesAreCountedIsAnError) {
  const std::string metainfo = readFile(index() + "/metainfo.txt");
  // The line break is part of the search text, so that a longer number beginning with 3 cannot
  // match.
  const std::size_t count = metainfo.find("Number_of_features: 3\n");
  ASSERT_NE(count, std::string::npos);
  writeFile(index() + "/metainfo.txt",
            metainfo.substr(0, count) + "Number_of_features: 1000\n" +
                metainfo.substr(count + std::string("Number_of_features: 3\n").size()));
  // With the blocks complete, the large feature count is accepted, so the error below is due to
  // the removed file alone.
  ASSERT_TRUE(openStatus().isOk());
  std::filesystem::remove(index() + "/tree2/r_0");
  EXPECT_NE(openStatus().message().find("cannot open block file " + index() + "/tree2/r_0"),
            std::string::npos)
      << openStatus().message();
}

TEST_F(MetricForestIndexReaderTest, TheRandomSampleIsReadFromTheStartEachTimeAndStopsAtItsEnd) {
  std::vector<Instance*> sample = {makeInstance(5, 1, {{1, 0.5}}), makeInstance(7, -1, {{2, 1.5}}),
                                   makeInstance(9, 1, {})};
  writeRecords(index() + "/random", sample);
  auto reader = open();
  std::deque<Instance*> out;
  ASSERT_TRUE(reader->queryRandom(2, &out).isOk());
  // Asks for five, but the file holds three: the call succeeds with those and appends them to the
  // two already there.
  ASSERT_TRUE(reader->queryRandom(5, &out).isOk());
  ASSERT_EQ(out.size(), 5u);
  std::vector<int> ids;
  for (Instance* x : out) ids.push_back(x->instanceId);
  EXPECT_EQ(ids, (std::vector<int>{5, 7, 5, 7, 9}));
  // Both are instance 5, yet separate objects, so deleting the whole deque frees none of them
  // twice.
  EXPECT_NE(out[0], out[2]);
  EXPECT_EQ(out[1]->label, -1);
  // The single feature value is 1.5, and 1.5 squared is 2.25.
  EXPECT_DOUBLE_EQ(out[1]->features->squaredNorm(), 2.25);
  deleteAll(&out);
  for (Instance* x : sample) delete x;
}

TEST_F(MetricForestIndexReaderTest, AMissingOrTruncatedRandomFileIsAnError) {
  auto reader = open();
  std::deque<Instance*> out;
  Status missing = reader->queryRandom(3, &out);
  EXPECT_NE(missing.message().find("cannot open random file " + index() + "/random"),
            std::string::npos);

  std::unique_ptr<Instance> x(makeInstance(5, 1, {{1, 0.5}, {2, 1.0}}));
  writeRecords(index() + "/random", {x.get(), x.get()});
  std::string bytes = readFile(index() + "/random");
  // Three bytes less cut into the second record and leave the first whole, hence the record number
  // in the message.
  writeFile(index() + "/random", bytes.substr(0, bytes.size() - 3));
  Status truncated = reader->queryRandom(3, &out);
  EXPECT_NE(
      truncated.message().find("truncated or corrupt random file " + index() + "/random: record 2"),
      std::string::npos)
      << truncated.message();
  // Record 1 was readable, but a failed call hands out nothing, so the caller has nothing to free.
  EXPECT_TRUE(out.empty());
}

TEST_F(MetricForestIndexReaderTest, TheClassFileOfANegativeLabelIsClassMinus1) {
  std::filesystem::create_directories(index() + "/classDir");
  std::vector<Instance*> negatives = {makeInstance(3, -1, {{1, 1.0}}),
                                      makeInstance(8, -1, {{2, 1.0}})};
  writeRecords(index() + "/classDir/class-1", negatives);
  EXPECT_EQ(classFilePath(index(), -1), index() + "/classDir/class-1");
  auto reader = open();
  std::deque<Instance*> out;
  ASSERT_TRUE(reader->queryByLabel(-1, &out).isOk());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]->instanceId, 8);
  deleteAll(&out);

  Status missing = reader->queryByLabel(1, &out);
  EXPECT_NE(missing.message().find("cannot open class file " + index() + "/classDir/class1"),
            std::string::npos);

  // Puts records labelled -1 under the name for label 1: the reader compares the label in the
  // record with the one asked for and stops at the first that differs.
  writeRecords(index() + "/classDir/class1", negatives);
  Status wrongLabel = reader->queryByLabel(1, &out);
  EXPECT_NE(wrongLabel.message().find("corrupt class file " + index() +
                                      "/classDir/class1: record 1 has label -1"),
            std::string::npos);
  EXPECT_TRUE(out.empty());
  for (Instance* x : negatives) delete x;
}

TEST_F(MetricForestIndexReaderTest, OneSearchVisitsEveryTreeOnceAndLeavesTheCursorWhereItStarted) {
  auto reader = open();
  CountingQuery query;
  // The query collects nothing, so its result count stays 0 and the wanted 1000 is not reached
  // before the trees run out.
  ASSERT_TRUE(reader->queryByNN(&query, 1000, 0.0).isOk());
  std::set<int> roots;
  // Tree k holds 3k to 3k + 2, so dividing by 3 gives the tree: 7 / 3 is 2. Four different trees
  // and 12 visits together show that none was left out or searched again.
  for (int id : query.visited_) roots.insert(id / 3);
  EXPECT_EQ(roots.size(), 4u);
  EXPECT_EQ(query.visited_.size(), 12u);
  EXPECT_EQ(query.visitCount, 12);
  // Four steps over four trees bring the cursor round to its start.
  EXPECT_EQ(reader->nextTree(), 0);

  // The next call continues from the cursor, whatever order the shuffle chose.
  CountingQuery again;
  ASSERT_TRUE(reader->queryByNN(&again, 1000, 0.0).isOk());
  EXPECT_EQ(again.visited_.size(), 12u);
}

TEST_F(MetricForestIndexReaderTest, EnoughResultsMeanNoSearch) {
  auto reader = open();
  CountingQuery query;
  Instance dummy;
  // Two results are already there and two are wanted, so the search has nothing to add.
  query.found_ = {&dummy, &dummy};
  // A leftover count, to show that the call resets it even when it visits nothing.
  query.visitCount = 7;
  ASSERT_TRUE(reader->queryByNN(&query, 2, 0.0).isOk());
  EXPECT_TRUE(query.visited_.empty());
  EXPECT_EQ(query.visitCount, 0);
}

TEST_F(MetricForestIndexReaderTest, CancelShrinkRestoresEveryTree) {
  auto reader = open();
  CountingQuery query;
  // Every visited instance is marked as removable, which shrinks the trees until the marks are
  // cancelled.
  query.removeAll_ = true;
  ASSERT_TRUE(reader->queryByNN(&query, 1000, 0.0).isOk());
  for (const auto& tree : reader->treeReaders()) {
    // Takes the digit from the path instead of counting the loop, because the readers need not be
    // in tree order. In a path ending in tree2/r, the third character from the end is 2; this
    // works for one digit only.
    const int k = tree->rootPath()[tree->rootPath().size() - 3] - '0';  // ".../tree<k>/r"
    // The root's subtree was 3 at the start; the search has brought it down to 0.
    EXPECT_EQ(tree->aliveCount(3 * k), 0);
  }
  CountingQuery nothing;
  // The removal outlasts the query that asked for it: a new query finds nothing left to visit.
  ASSERT_TRUE(reader->queryByNN(&nothing, 1000, 0.0).isOk());
  EXPECT_TRUE(nothing.visited_.empty());

  reader->cancelShrink();
  CountingQuery everything;
  ASSERT_TRUE(reader->queryByNN(&everything, 1000, 0.0).isOk());
  EXPECT_EQ(everything.visited_.size(), 12u);
}

TEST_F(MetricForestIndexReaderTest, BlockBytesAreCountedOverAllTrees) {
  auto reader = open();
  CountingQuery query;
  ASSERT_TRUE(reader->queryByNN(&query, 1000, 0.0).isOk());
  int64_t onDisk = 0;
  for (int k = 0; k < 4; ++k) {
    for (const char* name : {"/r", "/r_0"})
      onDisk += std::filesystem::file_size(index() + "/tree" + std::to_string(k) + name);
  }
  // A full search reads r and r_0 of each tree once, so the count equals the sizes of these eight
  // files together.
  EXPECT_EQ(reader->blockBytesRead(), onDisk);
}

TEST_F(MetricForestIndexReaderTest, ClassFilesAreWrittenFromTheBlocksForTheChosenLabelsOnly) {
  // Labels: identifiers 3k+1 are class 2, the rest class 1 (the helper's default label).
  for (int k = 0; k < 4; ++k) {
    const std::string tree = index() + "/tree" + std::to_string(k);
    // Rewrites the child blocks with the same identifiers and subtree sizes, so the metadata and
    // the root blocks still fit.
    writeBlock(tree + "/r_0", 3 * k, {{3 * k + 1, 1, {{1, 1.0}}, 2}, {3 * k + 2, 1}});
  }
  // Label 2 occurs and label 5 does not: a chosen label without instances still gets its file, an
  // empty one, while label 1 was not chosen and gets none.
  ASSERT_TRUE(writeClassFiles(index(), {2, 5}).isOk());
  EXPECT_FALSE(std::filesystem::exists(index() + "/classDir/class1"));
  EXPECT_EQ(std::filesystem::file_size(index() + "/classDir/class5"), 0u);
  auto reader = open();
  std::deque<Instance*> out;
  ASSERT_TRUE(reader->queryByLabel(2, &out).isOk());
  std::vector<int> ids;
  for (Instance* x : out) ids.push_back(x->instanceId);
  // One instance per tree, in tree order.
  EXPECT_EQ(ids, (std::vector<int>{1, 4, 7, 10}));
  deleteAll(&out);

  // Every record read, of the class file (above) and of the random file (twice), comes back from
  // the first file that held it (the trees have not been read): identifiers of both files lie
  // between each other, and 4 comes back from the class file, read first.
  std::vector<Instance*> records = {makeInstance(8, 1, {{0, 0.5}, {2, 1.5}}),
                                    makeInstance(5, -1, {}), makeInstance(4, 1, {{1, 0.5}})};
  writeRecords(index() + "/random", records);
  ASSERT_TRUE(reader->queryRandom(3, &out).isOk());
  ASSERT_TRUE(reader->queryRandom(3, &out).isOk());
  deleteAll(&out);
  Instance* x = nullptr;
  // The label shows which file was used: instance 4 has label 2 in the class file and 1 in the
  // random file. Instances 5 and 8 carry labels that only the random file gives them, and 1, 7 and
  // 10 are in the class file alone.
  for (auto [id, label] :
       std::vector<std::pair<int, int>>{{1, 2}, {5, -1}, {4, 2}, {7, 2}, {8, 1}, {10, 2}}) {
    ASSERT_TRUE(reader->fetch(id, &x).isOk()) << id;
    EXPECT_EQ(x->instanceId, id);
    EXPECT_EQ(x->label, label) << id;
  }
  EXPECT_FALSE(reader->fetch(2, &x).isOk());  // class 1, in no file read
  for (Instance* record : records) delete record;

  // Writing class files reads the blocks, so a missing one must surface as an error naming it.
  std::filesystem::remove(index() + "/tree2/r_0");
  Status broken = writeClassFiles(index(), {2});
  EXPECT_NE(broken.message().find("tree2/r_0"), std::string::npos);
}

}  // namespace
