#include "train/fold_excluding_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/hand_made_index.h"

using hand_made_index::makeInstance;

namespace {

// An index of ten instances, identifiers 0 to 9 (label 1 for even ones, -1 for odd ones), whose
// random sample is all of them in order and whose search visits two trees, 0-4 and 5-9, as the
// real reader does: every instance not removed, in order, with the visit count reset per tree and
// totalled at the end. It records the ranks the query gives.
class FakeIndex : public IndexReader {
 public:
  FakeIndex() {
    for (int id = 0; id < 10; ++id) {
      instances_.emplace_back(makeInstance(id, id % 2 == 0 ? 1 : -1, {{1, 1.0 + id}}));
    }
  }

  Status queryByLabel(int label, std::deque<Instance*>* out) override {
    for (const auto& x : instances_) {
      if (x->label == label) out->push_back(copy(*x));
    }
    return Status::ok();
  }
  Status queryByNN(Query* query, int, double) override {
    int visited = 0;
    for (int tree = 0; tree < 2; ++tree) {
      for (int id = 5 * tree; id < 5 * tree + 5; ++id) {
        if (removed_.count(id)) continue;
        bool remove = false;
        ranks_[id] = query->queryFunc(instances_[id].get(), remove);
        if (remove) removed_.insert(id);
        if (query->terminate()) break;
      }
      visited += query->visitCount;
      query->visitCount = 0;
    }
    query->visitCount = visited;
    return searchFault_.empty() ? Status::ok() : Status::error(searchFault_);
  }
  Status queryRandom(int n, std::deque<Instance*>* out) override {
    ++randomReads_;
    for (int id = 0; id < n && id < 10; ++id) out->push_back(copy(*instances_[id]));
    return Status::ok();
  }
  int featureSize() override { return 2; }
  int instanceSize() override { return 10; }
  int indexSize() override { return 2; }
  void cancelShrink() override { removed_.clear(); }
  Status fetch(int instanceId, Instance** out) override {
    *out = instances_[instanceId].get();
    return Status::ok();
  }
  int64_t homeOf(int instanceId) override { return instanceId; }
  Status scan(const std::function<void(Instance*)>& visit) override {
    for (const auto& x : instances_) {
      std::unique_ptr<Instance> fresh(copy(*x));
      visit(fresh.get());
    }
    return Status::ok();
  }
  int lock(int) override { return 1; }
  int unlock(int) override { return 1; }
  int treeWidth() override { return 5; }
  int64_t blockBytesRead() override { return 0; }

  static Instance* copy(const Instance& x) {
    Instance* y = new Instance();
    y->instanceId = x.instanceId;
    y->label = x.label;
    *y->features = *x.features;
    return y;
  }

  std::vector<std::unique_ptr<Instance>> instances_;
  std::set<int> removed_;
  std::vector<double> ranks_ = std::vector<double>(10, -1);
  int randomReads_ = 0;
  // The error the search ends with after its visits; none when empty.
  std::string searchFault_;
};

// A query that finds every instance it decides about, ranks an instance by its identifier when
// deciding and by 100 plus it when only ranking, and records both, with the visit count it saw.
class RecordingQuery : public Query {
 public:
  double queryFunc(Instance* x, bool&) override {
    decided_.push_back(x->instanceId);
    countsSeen_.push_back(visitCount);
    ++visitCount;
    return x->instanceId;
  }
  double rank(Instance* x) override {
    ranked_.push_back(x->instanceId);
    return 100 + x->instanceId;
  }
  bool terminate() override { return false; }
  double curNNDist() override { return 1e300; }
  int resultCount() override { return static_cast<int>(decided_.size()); }

  std::vector<int> decided_, ranked_, countsSeen_;
};

std::vector<int> identifiers(const std::deque<Instance*>& instances) {
  std::vector<int> ids;
  for (const Instance* x : instances) ids.push_back(x->instanceId);
  return ids;
}

void deleteAll(std::deque<Instance*>* instances) {
  for (Instance* x : *instances) delete x;
  instances->clear();
}

// Folds by identifier modulo 3; fold 0 (0, 3, 6, 9) is left out.
class FoldExcludingReaderTest : public ::testing::Test {
 protected:
  FakeIndex index_;
  const std::vector<int> folds_ = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
  FoldExcludingReader view_{&index_, &folds_, 0};
};

TEST_F(FoldExcludingReaderTest, SearchesPassThroughTheFoldWithoutDecidingAboutIt) {
  RecordingQuery query;
  ASSERT_TRUE(view_.queryByNN(&query, 100, 0.0).isOk());
  EXPECT_EQ(query.decided_, (std::vector<int>{1, 2, 4, 5, 7, 8}));
  // The left-out instances still lead the search, ranked as the query ranks them.
  EXPECT_EQ(query.ranked_, (std::vector<int>{0, 3, 6, 9}));
  EXPECT_EQ(index_.ranks_[3], 103);
  EXPECT_EQ(index_.ranks_[4], 4);
  // The query sees the count of its current tree only, and the search's total counts the kept.
  EXPECT_EQ(query.countsSeen_, (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(query.visitCount, 6);
  EXPECT_EQ(index_.removed_, (std::set<int>{0, 3, 6, 9}));

  // Removed from the searches, they are not met again until the removals are undone.
  RecordingQuery again;
  ASSERT_TRUE(view_.queryByNN(&again, 100, 0.0).isOk());
  EXPECT_TRUE(again.ranked_.empty());
  view_.cancelShrink();
  ASSERT_TRUE(view_.queryByNN(&again, 100, 0.0).isOk());
  EXPECT_EQ(again.ranked_, (std::vector<int>{0, 3, 6, 9}));
}

TEST_F(FoldExcludingReaderTest, ASearchThatFailsHandsItsErrorOnWithTheVisitsOfTheKept) {
  index_.searchFault_ = "corrupt block file idx/tree1/r: record 2 has label 9";
  RecordingQuery query;
  const Status status = view_.queryByNN(&query, 100, 0.0);
  EXPECT_FALSE(status.isOk());
  EXPECT_EQ(status.message(), index_.searchFault_);
  EXPECT_EQ(query.visitCount, 6);
}

TEST_F(FoldExcludingReaderTest, SampleClassesAndScansSkipTheFold) {
  std::deque<Instance*> drawn;
  // The first five kept are the first eight of the sample: it is read further.
  ASSERT_TRUE(view_.queryRandom(5, &drawn).isOk());
  EXPECT_EQ(identifiers(drawn), (std::vector<int>{1, 2, 4, 5, 7}));
  EXPECT_EQ(index_.randomReads_, 2);
  deleteAll(&drawn);
  // A sample with fewer kept than asked for gives them all.
  ASSERT_TRUE(view_.queryRandom(20, &drawn).isOk());
  EXPECT_EQ(identifiers(drawn), (std::vector<int>{1, 2, 4, 5, 7, 8}));
  deleteAll(&drawn);
  ASSERT_TRUE(view_.queryRandom(0, &drawn).isOk());
  EXPECT_TRUE(drawn.empty());

  // What the caller held before stays.
  drawn.push_back(FakeIndex::copy(*index_.instances_[0]));
  ASSERT_TRUE(view_.queryByLabel(1, &drawn).isOk());
  EXPECT_EQ(identifiers(drawn), (std::vector<int>{0, 2, 4, 8}));
  deleteAll(&drawn);

  std::vector<int> scanned;
  ASSERT_TRUE(view_.scan([&](Instance* x) { scanned.push_back(x->instanceId); }).isOk());
  EXPECT_EQ(scanned, (std::vector<int>{1, 2, 4, 5, 7, 8}));

  // An identifier beyond the fold table is kept.
  const std::vector<int> shorter = {0, 1, 2};
  FoldExcludingReader partial(&index_, &shorter, 0);
  EXPECT_TRUE(partial.excludes(0));
  EXPECT_FALSE(partial.excludes(3));
  EXPECT_FALSE(partial.excludes(9));
}

}  // namespace
