// Cross-validation and the cost search from an index (forestFit -s 0 -v, -C): the folds, what a
// fold's training meets, and end-to-end runs against the same runs in memory.
#include "train/indexed_cross_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "index/bsp_forest_builder.h"
#include "support/test_support.h"
#include "train/cross_validation.h"
#include "train/fold_excluding_reader.h"
#include "train/one_vs_rest.h"
#include "train/training_data.h"

using namespace forest;
using namespace testing_support;

namespace {

// Cross-validation over an index is checked here at two levels. In process, one fixture builds an
// index once, opens a session on it for each test, deals the folds and trains through stacked
// readers: the session's reader, a view that hides one fold, and a recorder that notes which
// instances training is handed. The other fixture runs forestGrow and forestFit as programs and
// compares what they print with runs on the data file in memory. Both take the seed below, the
// first through its generators and the second through an environment variable, so a failure can be
// repeated.
constexpr uint32_t kSeed = 7;

// A view of an index that records every instance training is handed: the random sample, class
// files, scans, fetches and the instances a search decides about (and apart, those a search only
// ranks on its way).
class RecordingReader : public IndexReader {
 public:
  explicit RecordingReader(IndexReader* base) : base_(base) {}

  // The deque may already hold instances from earlier calls, so its size is taken before the call
  // and only the entries behind it are recorded. They are recorded whatever status the base
  // returns.
  Status queryByLabel(int label, std::deque<Instance*>* out) override {
    const std::size_t first = out->size();
    Status status = base_->queryByLabel(label, out);
    recordFrom(*out, first);
    return status;
  }
  // The base searches with a wrapper around the caller's query, which lets each callback be
  // recorded on its way. The base therefore counts visits on the wrapper, and the total has to be
  // copied back or the caller would read a stale visitCount.
  Status queryByNN(Query* query, int n, double minPrecision) override {
    RecordingQuery recording(query, this);
    Status status = base_->queryByNN(&recording, n, minPrecision);
    query->visitCount = recording.visitCount;
    return status;
  }
  Status queryRandom(int n, std::deque<Instance*>* out) override {
    const std::size_t first = out->size();
    Status status = base_->queryRandom(n, out);
    recordFrom(*out, first);
    return status;
  }
  int featureSize() override { return base_->featureSize(); }
  int instanceSize() override { return base_->instanceSize(); }
  int indexSize() override { return base_->indexSize(); }
  void cancelShrink() override { base_->cancelShrink(); }
  // The identifier is noted before the base is asked, so a fetch that fails still counts as met.
  Status fetch(int instanceId, Instance** out) override {
    met_.insert(instanceId);
    return base_->fetch(instanceId, out);
  }
  int64_t homeOf(int instanceId) override { return base_->homeOf(instanceId); }
  Status scan(const std::function<void(Instance*)>& visit) override {
    return base_->scan([&](Instance* x) {
      met_.insert(x->instanceId);
      visit(x);
    });
  }
  int lock(int instanceId) override { return base_->lock(instanceId); }
  int unlock(int instanceId) override { return base_->unlock(instanceId); }
  int treeWidth() override { return base_->treeWidth(); }
  int64_t blockBytesRead() override { return base_->blockBytesRead(); }

  // A set, so an instance handed over many times counts once and the size can be compared with the
  // number of instances in the index.
  std::set<int> met_;
  // Nothing here keeps this set apart from met_: an instance both ranked and decided about would
  // land in both. The test of the folds shows that they are disjoint, by finding the fold's
  // instances here and none of them in met_.
  std::set<int> rankedOnly_;

 private:
  class RecordingQuery : public Query {
   public:
    // visitCount is a plain field, not a virtual call, so wrapper and wrapped query each have
    // their own. The wrapper starts from the caller's value to carry on its count.
    RecordingQuery(Query* query, RecordingReader* reader) : query_(query), reader_(reader) {
      visitCount = query->visitCount;
    }
    // The count is handed to the wrapped query before the call and taken back after it, so the
    // query sees the visits counted so far and a change it makes is not lost.
    double queryFunc(Instance* x, bool& remove) override {
      reader_->met_.insert(x->instanceId);
      query_->visitCount = visitCount;
      const double distance = query_->queryFunc(x, remove);
      visitCount = query_->visitCount;
      return distance;
    }
    double rank(Instance* x) override {
      reader_->rankedOnly_.insert(x->instanceId);
      return query_->rank(x);
    }
    bool terminate() override { return query_->terminate(); }
    double curNNDist() override { return query_->curNNDist(); }
    int resultCount() override { return query_->resultCount(); }

   private:
    Query* query_;
    RecordingReader* reader_;
  };

  void recordFrom(const std::deque<Instance*>& out, std::size_t first) {
    for (std::size_t i = first; i < out.size(); ++i) met_.insert(out[i]->instanceId);
  }

  IndexReader* base_;
};

// breast_cancer.train (455 instances) indexed in process, in trees of 100, width 10, opened
// through a cache of 100 instances; the bootstrap sample is 100, so that training searches.
class IndexedFoldsTest : public ::testing::Test {
 protected:
  // The index is built once and shared by the tests of the suite; each test opens its own session
  // on it in SetUp and so starts with a cache of its own.
  static void SetUpTestSuite() {
    dir = new TempDir();
    std::filesystem::create_directory(dir->file("index"));
    BSPForestBuilder builder(dataPath("breast_cancer.train"), 100, 10, dir->file("index"));
    std::ostringstream progress;
    ASSERT_TRUE(builder.build(progress).isOk());
  }
  static void TearDownTestSuite() { delete dir; }

  void SetUp() override {
    param_.training_file = dir->file("index");
    param_.memory = 100;
    param_.boot_size = 100;
    ASSERT_TRUE(openIndexSession(param_, &random_, &session_).isOk());
  }

  // The folds are drawn from a generator of their own, not from random_, which opening the session
  // may have advanced; equal seeds thus give equal folds. The check is an EXPECT because a fatal
  // assertion cannot be used in a function that returns a value.
  IndexFolds folds(uint32_t seed) {
    RandomGenerator foldRandom(seed);
    IndexFolds assigned;
    EXPECT_TRUE(assignIndexFolds(session_.reader.get(), 5, foldRandom, &assigned).isOk());
    return assigned;
  }

  static TempDir* dir;
  Param param_;
  // Declared before session_, which is opened with its address, and so destroyed after it.
  RandomGenerator random_{kSeed};
  IndexSession session_;
};

TempDir* IndexedFoldsTest::dir = nullptr;

TEST_F(IndexedFoldsTest, FoldsAreThoseOfTheDataFileInMemory) {
  TrainingData data;
  ASSERT_TRUE(data.read(dataPath("breast_cancer.train")).isOk());
  for (uint32_t seed : {kSeed, kSeed + 1}) {
    RandomGenerator inMemory(seed);
    const IndexFolds assigned = folds(seed);
    // The index's folds are listed by instance identifier and the others by row of the data file,
    // so equality also requires that identifiers follow the order of the rows.
    EXPECT_EQ(assigned.fold, stratifiedFolds(data.labels(), 5, inMemory)) << seed;
    EXPECT_EQ(assigned.labels, (std::vector<int>{-1, 1}));
    EXPECT_EQ(assigned.instances, 455);
  }
  // Folds that ignored the generator, both in memory and from the index, would pass the loop
  // above; different seeds must deal differently.
  EXPECT_NE(folds(kSeed).fold, folds(kSeed + 1).fold);
  EXPECT_EQ(session_.cache->getSize(), 0) << "the scan went past the cache";
}

// The class counts of each fold, which -W balanced takes for the other folds' training, are those
// of the instances dealt to it; training over the folds but one with no counts known counts them in
// a scan of its view.
TEST_F(IndexedFoldsTest, EachFoldCountsItsClasses) {
  TrainingData data;
  ASSERT_TRUE(data.read(dataPath("breast_cancer.train")).isOk());
  const IndexFolds assigned = folds(kSeed);
  ASSERT_EQ(assigned.classCounts.size(), 5u);
  for (int f = 0; f < 5; ++f) {
    std::vector<int> members;
    for (int i = 0; i < data.size(); ++i) {
      if (assigned.fold[static_cast<std::size_t>(i)] == f) members.push_back(i);
    }
    EXPECT_EQ(assigned.classCounts[static_cast<std::size_t>(f)], classCounts(data, members)) << f;
  }
  // Fold 2 is left out, so the expected counts are the sums over folds 0, 1, 3 and 4.
  FoldExcludingReader rest(session_.reader.get(), &assigned.fold, 2);
  ClassCounts others;
  for (int f : {0, 1, 3, 4}) {
    for (const auto& [label, count] : assigned.classCounts[static_cast<std::size_t>(f)])
      others[label] += count;
  }
  param_.balanced_class_weights = true;
  std::ostringstream out, log;
  TrainedModel trained;
  ASSERT_TRUE(trainClassOnIndex(param_, 1, kSeed, &session_, &rest, &random_,
                                TrainingStreams{out, log}, nullptr, &trained)
                  .isOk());
  // The counts are read from the session, where training leaves them, rather than inferred from
  // the model.
  EXPECT_EQ(session_.classCounts, others);
}

TEST_F(IndexedFoldsTest, EveryFoldTrainsWithoutMeetingItsInstances) {
  const IndexFolds assigned = folds(kSeed);
  std::ostringstream out, log;
  for (int f = 0; f < 5; ++f) {
    FoldExcludingReader rest(session_.reader.get(), &assigned.fold, f);
    // The recorder wraps the view, not the other way round, so that it sees what gets through to
    // training. Beneath the view it would also record instances the view holds back.
    RecordingReader recording(&rest);
    TrainedModel trained;
    ASSERT_TRUE(trainClassOnIndex(param_, 1, kSeed, &session_, &recording, &random_,
                                  TrainingStreams{out, log}, nullptr, &trained)
                    .isOk());
    std::set<int> fold;
    for (std::size_t id = 0; id < assigned.fold.size(); ++id) {
      if (assigned.fold[id] == f) fold.insert(static_cast<int>(id));
    }
    int metOfFold = 0;
    for (int id : recording.met_) metOfFold += fold.count(id) ? 1 : 0;
    EXPECT_EQ(metOfFold, 0) << "fold " << f + 1;
    // The checks read every other instance, and the searches pass through the fold's.
    EXPECT_EQ(recording.met_.size(), 455 - fold.size()) << "fold " << f + 1;
    // Without this the loop below could pass on an empty set, having shown nothing about searches
    // that cross the fold.
    EXPECT_FALSE(recording.rankedOnly_.empty()) << "fold " << f + 1;
    for (int id : recording.rankedOnly_) EXPECT_EQ(fold.count(id), 1u) << id;
    for (int id : fold) EXPECT_EQ(trained.model->getAlpha(id), 0.0) << id;
    // An empty model would also give the fold's instances an alpha of zero, so the model must hold
    // something for the line above to mean anything.
    EXPECT_GT(trained.model->alphaSize(), 0);
  }
  // The log gathers the output of all five folds, so one look after the loop covers them.
  EXPECT_EQ(log.str().find("warning"), std::string::npos) << log.str();

  // Read without the view, training meets every instance.
  RecordingReader whole(session_.reader.get());
  TrainedModel trained;
  ASSERT_TRUE(trainClassOnIndex(param_, 1, kSeed, &session_, &whole, &random_,
                                TrainingStreams{out, log}, nullptr, &trained)
                  .isOk());
  // The control for the folds: the same recorder without the view reaches all 455, so the
  // instances absent above were kept out by the view and not overlooked by the recorder.
  EXPECT_EQ(whole.met_.size(), 455u);
}

// forestFit on breast_cancer.train and its index (trees of 100, width 10), at a fixed seed.
class IndexedCrossValidationTest : public ::testing::Test {
 protected:
  void SetUp() override { grow("breast_cancer.train", "100", index()); }
  // A failed assertion here returns only from this helper. Called from SetUp it keeps the test
  // body from running; called from a test body, the test goes on to its next line.
  void grow(const std::string& set, const std::string& treeSize, const std::string& at) {
    const RunResult grown =
        run(programPath("forestGrow"), {dataPath(set), treeSize, "10", at}, dir_.file(""));
    ASSERT_EQ(grown.exitCode, 0) << grown.err;
  }
  std::string index() const { return dir_.file("index"); }
  RunResult fit(const std::vector<std::string>& args) {
    return run(programPath("forestFit"), args, dir_.file(""));
  }

  TempDir dir_;
  // Set when the fixture is constructed, before SetUp, so forestGrow runs under the same seed as
  // forestFit.
  ScopedEnvironmentVariable seed_{"FOREST_SEED", std::to_string(kSeed)};
};

// The lines of text with every number replaced by '#'.
std::string shapeOf(const std::string& text) {
  // Sign, fraction and exponent go with the number: "fold 2 accuracy 0.95" becomes "fold #
  // accuracy #", and 1e-05 a single '#'. An exponent without a sign is not taken whole, so 1e5
  // becomes "#e#".
  static const std::regex kNumber("-?[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?");
  return std::regex_replace(text, kNumber, "#");
}

const std::vector<std::string> kSmallCache = {"-m", "100", "-b", "100"};

// The options are taken by value, so appending to them leaves kSmallCache as it was.
std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

TEST_F(IndexedCrossValidationTest, PrintsTheTableOfTheRunInMemoryAndIsReproducible) {
  const RunResult indexed = fit(with(kSmallCache, {"-v", "5", index()}));
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  const RunResult inMemory = fit({"-s", "1", "-v", "5", dataPath("breast_cancer.train")});
  ASSERT_EQ(inMemory.exitCode, 0) << inMemory.err;
  // Only the layout is compared, since the two methods may reach slightly different accuracies.
  // The progress on stderr holds no accuracies and must match exactly.
  EXPECT_EQ(shapeOf(indexed.out), shapeOf(inMemory.out)) << indexed.out;
  EXPECT_EQ(indexed.err, inMemory.err);
  EXPECT_EQ(indexed.err, "fold 1 of 5\nfold 2 of 5\nfold 3 of 5\nfold 4 of 5\nfold 5 of 5\nseed= " +
                             std::to_string(kSeed) + "\n");

  const std::vector<std::string> printed = lines(indexed.out);
  // Five lines for the folds and one for the summary.
  ASSERT_EQ(printed.size(), 6u);
  std::vector<double> accuracies;
  for (int f = 0; f < 5; ++f) {
    accuracies.push_back(valueAfter(printed[f], "fold " + std::to_string(f + 1) + " accuracy"));
  }
  // The summary is recomputed from the printed fold accuracies, so the tolerance has to leave room
  // for the rounding of the printed figures.
  EXPECT_NEAR(valueAfter(printed[5], "cross-validation accuracy"), mean(accuracies), 1e-6);
  EXPECT_NEAR(valueAfter(printed[5], "standard deviation"), standardDeviation(accuracies), 1e-6);
  // One-sided: the index may do better than the run in memory, but not worse by 0.02 or more.
  EXPECT_GT(mean(accuracies), valueAfter(inMemory.out, "cross-validation accuracy") - 0.02);
  // Cross-validation only reports accuracies and must leave no model file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("index.model")));

  EXPECT_EQ(fit(with(kSmallCache, {"-v", "5", index()})).out, indexed.out);
}

TEST_F(IndexedCrossValidationTest, CostSearchPrintsTheGridOfTheRunInMemory) {
  const RunResult indexed = fit(with(kSmallCache, {"-v", "3", "-C", "1", index()}));
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  const RunResult inMemory =
      fit({"-s", "1", "-v", "3", "-C", "1", dataPath("breast_cancer.train")});
  ASSERT_EQ(inMemory.exitCode, 0) << inMemory.err;
  EXPECT_EQ(shapeOf(indexed.out), shapeOf(inMemory.out)) << indexed.out;
  EXPECT_EQ(indexed.err, inMemory.err);

  // A fatal failure inside the helper would return only from the helper; this stops the test too,
  // before it indexes into a table that may be too short.
  ASSERT_NO_FATAL_FAILURE(expectCostSearchTable(indexed.out));
  const std::vector<std::string> printed = lines(indexed.out);
  // The row of cost 1 is the plain -v 3 run.
  const RunResult plain = fit(with(kSmallCache, {"-v", "3", index()}));
  // Dropping two characters removes the cost "1" and the space behind it, so that stod reads the
  // accuracy: a row starting "1 0.95" gives 0.95.
  EXPECT_NEAR(valueAfter(plain.out, "cross-validation accuracy"), std::stod(printed[7].substr(2)),
              1e-6);
}

TEST_F(IndexedCrossValidationTest, EveryClassIsCrossValidatedAsInMemory) {
  grow("digits.train", "500", dir_.file("digits"));
  // The bootstrap sample of 300 is twice what the cache of 150 can hold.
  const RunResult indexed =
      fit({"-m", "150", "-b", "300", "-l", "all", "-v", "3", dir_.file("digits")});
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  const RunResult inMemory =
      fit({"-s", "1", "-b", "300", "-l", "all", "-v", "3", dataPath("digits.train")});
  ASSERT_EQ(inMemory.exitCode, 0) << inMemory.err;
  EXPECT_EQ(shapeOf(indexed.out), shapeOf(inMemory.out)) << indexed.out;
  EXPECT_NEAR(valueAfter(indexed.out, "cross-validation accuracy"),
              valueAfter(inMemory.out, "cross-validation accuracy"), 0.02)
      << indexed.out << inMemory.out;
}

TEST_F(IndexedCrossValidationTest, MoreFoldsThanInstancesAreRefused) {
  // Three instances, two of class 1 and one of class -1: one fewer than the four folds asked for
  // below.
  writeFile(dir_.file("three"), "1 1:1\n-1 1:-1\n1 1:2\n");
  const RunResult grown =
      run(programPath("forestGrow"), {dir_.file("three"), "3", "2", dir_.file("small")});
  ASSERT_EQ(grown.exitCode, 0) << grown.err;
  const RunResult refused = fit({"-v", "4", dir_.file("small")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "cross-validation in 4 folds (-v) needs at least 4 instances; " +
                             dir_.file("small") + " holds 3\n");
  // The refusal comes before any of the table is printed.
  EXPECT_EQ(refused.out, "");
  // As many folds as instances is the limit, and must still run.
  EXPECT_EQ(fit({"-v", "3", dir_.file("small")}).exitCode, 0);
}

// On a bag-of-words set, with a cache of a tenth of the rows and the defaults otherwise, the index
// cross-validates class 3 as -s 1 does in memory, to within a point.
TEST_F(IndexedCrossValidationTest, AsAccurateAsInMemoryOnBagOfWords) {
  grow("manpages.train", "2000", dir_.file("manpages"));
  const RunResult indexed = fit({"-m", "1342", "-l", "3", "-v", "5", dir_.file("manpages")});
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  const RunResult inMemory = fit({"-s", "1", "-l", "3", "-v", "5", dataPath("manpages.train")});
  ASSERT_EQ(inMemory.exitCode, 0) << inMemory.err;
  // The tolerance holds both ways: an index run more than a point better than the run in memory
  // fails as well.
  EXPECT_NEAR(valueAfter(indexed.out, "cross-validation accuracy"),
              valueAfter(inMemory.out, "cross-validation accuracy"), 0.01)
      << indexed.out << inMemory.out;
}

}  // namespace
