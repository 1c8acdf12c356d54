/*
 * Checks the order, cursor and duplicate rules of the relevant lists on small hand-made sets of
 * references. Lists are filled through reset, moved on with getTraverse or addRelevant, and read
 * back as plain identifiers. Since getTraverse moves the cursor of a base list, a test that needs
 * a certain position first traverses into a throwaway deque. The decorator tests keep hold of the
 * wrapped base list too, so they can see which entries were passed on to it and which the
 * decorator kept.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "train/base_relevant_list.h"
#include "train/imbalance_relv_decorator.h"
#include "train/select_all_relv_list.h"

using namespace forest;

namespace {

// References with given identifiers and labels.
class RelevantListTest : public ::testing::Test {
 protected:
  static InstanceRef make(int id, int label = -1) { return InstanceRef{id, label}; }
  // A base list holding identifiers ids in this order (built with reset, cursor 0).
  void fill(BaseRelevantList& list, const std::vector<int>& ids) {
    std::deque<InstanceRef> d;
    for (int id : ids) d.push_back(make(id));
    list.reset(d);
  }
  static std::vector<int> idsOf(const std::deque<InstanceRef>& d) {
    std::vector<int> ids;
    for (const InstanceRef x : d) ids.push_back(x.instanceId);
    return ids;
  }
};

TEST_F(RelevantListTest, TraverseOfAnEmptyListAppendsNothing) {
  BaseRelevantList list;
  std::deque<InstanceRef> out;
  list.getTraverse(5, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(list.traverseCursor(), 0);
}

TEST_F(RelevantListTest, TraverseRotatesFromTheCursor) {
  struct Case {
    int advanceFirst;  // entries traversed before the measured call, to place the cursor
    int n;
    std::vector<int> expected;
    int cursorAfter;
  };
  // With five entries, cursor 3 and n 3 give 3 and 4, wrap to 0 and leave the cursor at (3 + 3)
  // mod 5 = 1. An n of 9 is cut to one full round, so no entry comes twice and the cursor returns
  // to 3. A negative n acts like 0.
  const std::vector<Case> cases = {
      {3, 3, {3, 4, 0}, 1}, {3, 9, {3, 4, 0, 1, 2}, 3}, {0, 2, {0, 1}, 2}, {0, 0, {}, 0},
      {2, -1, {}, 2},
  };
  for (const Case& c : cases) {
    BaseRelevantList list;
    fill(list, {0, 1, 2, 3, 4});
    std::deque<InstanceRef> ignored;
    list.getTraverse(c.advanceFirst, &ignored);
    std::deque<InstanceRef> out;
    list.getTraverse(c.n, &out);
    EXPECT_EQ(idsOf(out), c.expected) << "cursor " << c.advanceFirst << ", n " << c.n;
    EXPECT_EQ(list.traverseCursor(), c.cursorAfter) << "cursor " << c.advanceFirst << ", n " << c.n;
  }
}

TEST_F(RelevantListTest, AddPutsTheNewEntryInFrontAndTheCursorFollowsItsEntry) {
  BaseRelevantList list;
  fill(list, {10, 11, 12, 13});
  std::deque<InstanceRef> ignored;
  // The cursor now stands on 12, at index 2. Putting 20 in front shifts 12 to index 3, so the
  // cursor must become 3; left at 2 it would hand out 11 a second time.
  list.getTraverse(2, &ignored);
  ASSERT_EQ(list.traverseCursor(), 2);
  list.addRelevant(make(20));
  EXPECT_EQ(list.size(), 5);
  EXPECT_EQ(list.traverseCursor(), 3);
  std::deque<InstanceRef> out;
  list.getAll(&out);
  EXPECT_EQ(idsOf(out), (std::vector<int>{20, 10, 11, 12, 13}));
  out.clear();
  list.getTraverse(1, &out);
  EXPECT_EQ(idsOf(out), std::vector<int>{12});
  EXPECT_TRUE(list.inRelevantList(make(20)));
}

TEST_F(RelevantListTest, AddOfAHeldIdentifierChangesNothing) {
  // A list that took every instance found twice would outgrow the index.
  BaseRelevantList list;
  fill(list, {10, 11, 12});
  std::deque<InstanceRef> ignored;
  list.getTraverse(1, &ignored);
  // The label differs from the held entry's, which shows that the identifier alone decides what is
  // a duplicate. Nothing is shifted, so the cursor must not move either.
  list.addRelevant(make(11, +1));
  EXPECT_EQ(list.size(), 3);
  EXPECT_EQ(list.traverseCursor(), 1);
  std::deque<InstanceRef> out;
  list.getAll(&out);
  EXPECT_EQ(idsOf(out), (std::vector<int>{10, 11, 12}));
}

TEST_F(RelevantListTest, ResetDropsLaterDuplicatesByIdentifier) {
  BaseRelevantList list;
  InstanceRef first = make(7);
  InstanceRef second = make(7, +1);  // the same identifier, told apart by the label
  std::deque<InstanceRef> d = {first, make(8), second};
  list.reset(d);
  std::deque<InstanceRef> out;
  list.getAll(&out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], first);
  // The dropped reference still counts as held, because the base list looks up identifiers and
  // ignores the label.
  EXPECT_TRUE(list.inRelevantList(second));
  EXPECT_FALSE(list.inRelevantList(make(9)));
}

TEST_F(RelevantListTest, OutputsAreAppendedToAndGetFrontTakesTheFirstEntries) {
  BaseRelevantList list;
  fill(list, {1, 2, 3});
  std::deque<InstanceRef> out = {make(99)};
  list.getFront(2, &out);
  EXPECT_EQ(idsOf(out), (std::vector<int>{99, 1, 2}));
  list.getFront(0, &out);
  EXPECT_EQ(out.size(), 3u);
}

TEST_F(RelevantListTest, SelectAllTraversesEverythingWithoutMovingTheCursor) {
  SelectAllRelvList list;
  fill(list, {1, 2, 3});
  std::deque<InstanceRef> out;
  // The requested count of 1 is ignored: each call appends all three entries, starting from the
  // first.
  list.getTraverse(1, &out);
  list.getTraverse(1, &out);
  EXPECT_EQ(idsOf(out), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(list.traverseCursor(), 0);
}

// Two positives, 1 and 2, are held by the decorator in front of an inner list of 10 and 11. The
// decorator works on base_ through a pointer, so base_ is declared first and destroyed last.
class ImbalanceRelvDecoratorTest : public RelevantListTest {
 protected:
  void SetUp() override {
    a_ = make(1, +1);
    b_ = make(2, +1);
    fill(base_, {10, 11});
    std::deque<InstanceRef> positives = {a_, b_};
    decorator_ = std::make_unique<ImbalanceRelvDecorator>(1, &positives, &base_);
  }

  InstanceRef a_;
  InstanceRef b_;
  BaseRelevantList base_;
  std::unique_ptr<ImbalanceRelvDecorator> decorator_;
};

TEST_F(ImbalanceRelvDecoratorTest, TraverseStartsWithThePositivesAndGetAllReversesThem) {
  std::deque<InstanceRef> out;
  // The count limits only the inner entries: 0 still yields both positives, and 1 adds the inner
  // entry at the cursor, 10.
  decorator_->getTraverse(0, &out);
  EXPECT_EQ(idsOf(out), (std::vector<int>{1, 2}));
  out.clear();
  decorator_->getTraverse(1, &out);
  EXPECT_EQ(idsOf(out), (std::vector<int>{1, 2, 10}));

  std::deque<InstanceRef> all = {make(99)};
  // Positives go to the front one at a time, so 1 and then 2 end up as 2, 1 ahead of the 99
  // already there, while the inner entries are appended behind it.
  decorator_->getAll(&all);
  EXPECT_EQ(idsOf(all), (std::vector<int>{2, 1, 99, 10, 11}));
  EXPECT_EQ(decorator_->size(), 4);
}

// The label of the reference selects the list that is asked, so the same identifier can be held
// under one label and unknown under the other.
TEST_F(ImbalanceRelvDecoratorTest, MembershipOfANegativeIsTheInnerListsAndOfAPositiveItsOwn) {
  EXPECT_TRUE(decorator_->inRelevantList(make(10, -1)));
  EXPECT_FALSE(decorator_->inRelevantList(make(2, -1)));  // id 2 is held only as a positive
  EXPECT_TRUE(decorator_->inRelevantList(make(2, +1)));
  EXPECT_FALSE(decorator_->inRelevantList(make(10, +1)));
}

TEST_F(ImbalanceRelvDecoratorTest, ResetSplitsPositivesFromTheInnerList) {
  InstanceRef c = make(30, -1);
  InstanceRef d = make(31, -1);
  // The repeated a_ is held once, b_ is dropped because the new content lacks it, and 30 and 31
  // replace 10 and 11 in the inner list: 1 + 2 = 3 entries.
  std::deque<InstanceRef> content = {a_, c, a_, d};
  decorator_->reset(content);
  std::deque<InstanceRef> out;
  decorator_->getTraverse(0, &out);
  EXPECT_EQ(idsOf(out), (std::vector<int>{1}));
  EXPECT_FALSE(decorator_->inRelevantList(b_));
  std::deque<InstanceRef> inner;
  base_.getAll(&inner);
  EXPECT_EQ(idsOf(inner), (std::vector<int>{30, 31}));
  EXPECT_EQ(decorator_->size(), 3);
}

TEST_F(ImbalanceRelvDecoratorTest, AddHoldsAPositiveOnceAndForwardsTheOthers) {
  // A positive is asked of the held positives: one forwarded to the inner list stayed unknown to
  // the search, which found it and added it again at every call.
  const InstanceRef c = make(3, +1);
  EXPECT_FALSE(decorator_->inRelevantList(c));
  decorator_->addRelevant(c);
  decorator_->addRelevant(c);
  decorator_->addRelevant(a_);
  EXPECT_TRUE(decorator_->inRelevantList(c));
  EXPECT_EQ(base_.size(), 2);
  std::deque<InstanceRef> out;
  decorator_->getTraverse(0, &out);
  // A new positive joins at the end, unlike a new entry of the base list, which goes in front.
  EXPECT_EQ(idsOf(out), (std::vector<int>{1, 2, 3}));
  decorator_->addRelevant(make(12, -1));
  EXPECT_EQ(base_.size(), 3);
  EXPECT_EQ(decorator_->size(), 6);
  std::deque<InstanceRef> front;
  // getFront passes over the three positives and reads the inner list, whose newest entry is 12.
  decorator_->getFront(1, &front);
  EXPECT_EQ(idsOf(front), std::vector<int>{12});
}

}  // namespace
