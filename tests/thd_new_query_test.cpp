#include "train/thd_new_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/linear_svm.h"
#include "solvers/l2l1_svm.h"
#include "tests/hand_made_index.h"
#include "train/base_relevant_list.h"

using namespace forest;

namespace {

using hand_made_index::makeInstance;

// Current weights w = (0, 1, 0) and a snapshot s = (0, 2, 0); instances of class 1 with a single
// feature at index 1, so f = v and g = 2 v. Threshold 1: the truncation point is 2.
class ThdNewQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.weights().setWeight(1, 1.0);
    WeightVector earlier(3);
    earlier.setWeight(1, 2.0);
    snapshot_ = std::make_unique<WeightSnapshot>(earlier);
    objective_.setModel(&model_);
  }
  // An instance of class label with feature value v, owned by the fixture.
  Instance* cached(int id, double v, int label = 1) {
    pool_.emplace_back(makeInstance(id, label, {{1, v}}));
    return pool_.back().get();
  }
  void init(int selectNum = 100) {
    query_.init(&objective_, snapshot_.get(), &relevant_, selectNum);
  }

  LinearSVM model_{3, 100, 1};
  std::unique_ptr<WeightSnapshot> snapshot_;
  L2L1SVM objective_{1.0, 1.0, 1.0};
  BaseRelevantList relevant_;
  std::vector<std::unique_ptr<Instance>> pool_;
  ThdNewQuery query_{3, 1.0};
};

TEST_F(ThdNewQueryTest, DecidesByTheCurrentLossTheSnapshotLossAndTheRelevantList) {
  struct Case {
    const char* what;
    double v;  // f = v, g = 2 v; class 1: a = max(0, 1 - v), b = max(0, 1 - 2 v)
    bool known;
    bool foundExpected;
    bool removeExpected;
  };
  const std::vector<Case> cases = {
      {"violator kept by the snapshot", 0.8, false, true, false},
      {"current loss exactly 0", 1.0, false, false, false},
      {"known violator", 0.8, true, false, true},
      {"known non-violator", 1.5, true, false, true},
      {"snapshot loss exactly 1 + thd", -0.5, false, false, true},
      {"snapshot outlier", -2.0, false, false, true},
  };
  int id = 0;
  for (const Case& c : cases) {
    init();
    Instance* x = cached(id++, c.v);
    if (c.known) relevant_.addRelevant(InstanceRef::of(*x));
    bool remove = false;
    query_.visit(x, objective_.predict(x), *x->features * *snapshot_, remove);
    EXPECT_EQ(query_.results() == std::vector<InstanceRef>{InstanceRef::of(*x)}, c.foundExpected)
        << c.what;
    EXPECT_EQ(remove, c.removeExpected) << c.what;
  }
}

TEST_F(ThdNewQueryTest, StopsOneVisitAfterTheLimitOrWithEnoughFound) {
  init();
  bool remove = false;
  for (int i = 0; i < 3; ++i) {
    Instance* x = cached(i, 2.0);
    EXPECT_FALSE(query_.visit(x, 2.0, 4.0, remove)) << i;
  }
  EXPECT_TRUE(query_.visit(cached(3, 2.0), 2.0, 4.0, remove));

  init(2);
  EXPECT_EQ(query_.visitCount, 0);
  EXPECT_FALSE(query_.visit(cached(10, 0.5), 0.5, 1.0, remove));
  EXPECT_TRUE(query_.visit(cached(11, 0.5), 0.5, 1.0, remove));
}

TEST_F(ThdNewQueryTest, RanksByTheAngleToTheBoundaryAndSetsTerminate) {
  init(1);
  bool remove = false;
  Instance* onBoundary = cached(20, 0.0);
  onBoundary->features = std::make_unique<simple_sparse_vector>();
  onBoundary->features->push_back(2, 1.0);  // orthogonal to w: f = 0
  EXPECT_NEAR(query_.queryFunc(onBoundary, remove), M_PI / 2, 1e-12);
  EXPECT_TRUE(query_.terminate());  // a violator found, and one was wanted
  init(1);
  Instance* along = cached(21, 3.0);  // parallel to w
  EXPECT_NEAR(query_.queryFunc(along, remove), M_PI, 1e-6);
  EXPECT_FALSE(query_.terminate());
  EXPECT_EQ(query_.curNNDist(), 1e300);
}

}  // namespace
