/*
 * Tests the squared hinge objective and the trust region solver that minimises it, up to the
 * command line programs that use them. Problem reads a data set and ties together its instances, a
 * model and an objective; a solver is built on that objective, given its data through setData, and
 * leaves its result in the model's weights. Results are compared with known brackets of the
 * optimum, with runs on other thread counts or data layouts, and with the dual solver. The tests
 * need the data files, and the last one also the built programs.
 */
#include "solvers/trust_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/instance_array.h"
#include "model/linear_svm.h"
#include "solvers/l2l1_svm.h"
#include "solvers/l2l2_svm.h"
#include "solvers/l2r_l2_svc_fun.h"
#include "tests/counting_observer.h"
#include "tests/support/test_support.h"
#include "train/sample_model.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using testing_support::dataPath;
using testing_support::TempDir;

// Each instance gets 0 as its first argument, so tests tell them apart by position and label.
std::unique_ptr<Instance> makeInstance(int label, std::vector<IndexValuePair> pairs) {
  auto features = std::make_unique<simple_sparse_vector>();
  for (const IndexValuePair& pair : pairs) features->push_back(pair.index, pair.value);
  return std::make_unique<Instance>(0, label, std::move(features));
}

// The objective over the features of data, with y_i = +1 for the instances of label classId.
std::unique_ptr<l2r_l2_svc_fun> objectiveOver(const std::deque<Instance*>& data, int n, double* C,
                                              int classId, ThreadTeam* team = nullptr) {
  // The rows are views into the features of the instances, which therefore have to outlive the
  // returned function.
  std::vector<FeatureSpan> rows;
  std::vector<double> y;
  for (const Instance* x : data) {
    rows.push_back(x->features->span());
    // Every label other than classId becomes -1, which turns data of several classes into one
    // class against the rest.
    y.push_back(x->label == classId ? 1.0 : -1.0);
  }
  return std::make_unique<l2r_l2_svc_fun>(std::move(rows), std::move(y), n, C, team);
}

TEST(L2rL2SvcFunTest, ValueGradientAndHessianUseOnlyTheActiveInstances) {
  // Under w = (2, 0.25) only the second instance has a margin below 1: m = (2, -0.5, 2.25).
  std::vector<std::unique_ptr<Instance>> owned;
  owned.push_back(makeInstance(1, {{0, 1.0}}));
  owned.push_back(makeInstance(-1, {{1, 2.0}}));
  owned.push_back(makeInstance(1, {{0, 1.0}, {1, 1.0}}));
  std::deque<Instance*> data;
  for (auto& x : owned) data.push_back(x.get());
  double C[] = {1.0, 2.0, 3.0};
  const std::unique_ptr<l2r_l2_svc_fun> function = objectiveOver(data, 2, C, 1);
  l2r_l2_svc_fun& f = *function;

  double w[] = {2.0, 0.25};
  // The second instance has loss 1 - (-0.5) = 1.5 and cost 2, so the value is 2.03125 + 4.5 =
  // 6.53125.
  EXPECT_DOUBLE_EQ(f.fun(w), 0.5 * (4.0 + 0.0625) + 2.0 * 1.5 * 1.5);
  double g[2];
  f.grad(w, g);
  EXPECT_EQ(f.getActiveCount(), 1);
  EXPECT_DOUBLE_EQ(g[0], 2.0);  // w_0: no active instance has feature 0
  EXPECT_DOUBLE_EQ(g[1], 0.25 + 2.0 * 2.0 * -1 * -1.5 * 2);  // w_1 + 2 C y (m - 1) x
  double s[] = {1.0, 1.0}, Hs[2];
  // No w is passed here: the product relies on the active instances found by the preceding calls
  // at w, so the order fun, grad, Hv matters.
  f.Hv(s, Hs);
  EXPECT_DOUBLE_EQ(Hs[0], 1.0);
  EXPECT_DOUBLE_EQ(Hs[1], 1.0 + 2.0 * 2.0 * 2.0 * 2.0);  // s_1 + 2 C (s.x) x
  // Xv gives one product for each instance, subXv one for each active instance, hence the array of
  // size 1.
  double all[3], active[1];
  f.Xv(s, all);
  EXPECT_EQ(std::vector<double>(all, all + 3), (std::vector<double>{1.0, 2.0, 2.0}));
  f.subXv(s, active);
  EXPECT_EQ(active[0], 2.0);
}

// One data set read whole, an objective and a model for one target class.
struct Problem {
  Problem(const std::string& name, int label, double C = 1.0) : objective(C, C, 1.0) {
    DataLoader loader(dataPath(name));
    Status read = loader.readData(INT_MAX, &data);
    // Ownership is taken before the result of the read is looked at, so instances of a partly
    // failed read are freed too. It also lets a test replace data without losing any instance.
    for (Instance* x : data) owned.emplace_back(x);
    loaded = read.isOk() && !data.empty();
    // The ASSERT macros return from the enclosing function and cannot be used in a constructor, so
    // the failure is recorded here and the test itself stops on loaded.
    if (!loaded) ADD_FAILURE() << "cannot load " << name << ": " << read.message();
    model = std::make_unique<LinearSVM>(loader.dimension(), 1000, label);
    objective.setModel(model.get());
  }
  // 0.5 |w|^2 + sum_i C loss_i.
  double primal() {
    // The value is computed afresh from the model's weights, so it does not depend on what the
    // solver believes it reached.
    double value = 0.5 * model->squaredNormW();
    for (Instance* x : data) value += objective.getC(x) * objective.loss(x);
    return value;
  }
  // The share of the smaller class, by which the solver's tolerance is scaled: 30 positives among
  // 120 instances give 30 / 120 = 0.25, and data of a single class give 0. The data must not be
  // empty.
  double toleranceFactor() {
    int positives = static_cast<int>(std::count_if(
        data.begin(), data.end(), [&](Instance* x) { return x->label == model->getClassId(); }));
    return double(std::min<int>(positives, data.size() - positives)) / data.size();
  }

  bool loaded = false;  // callers stop their test when this is false
  std::deque<Instance*> data;
  std::vector<std::unique_ptr<Instance>> owned;
  std::unique_ptr<LinearSVM> model;
  // Declared last and so destroyed first, while the model it was given still exists.
  L2L2SVM objective;
};

struct Reference {
  const char* name;
  int label;
  double lower, upper;  // the squared-hinge optimum lies in [lower, upper]
};
// The brackets hold for cost 1, the default of Problem; another cost moves the optimum.
const std::vector<Reference> kReferences = {
    {"heart_scale.train", 1, 95.054, 95.123},
    {"breast_cancer.train", 1, 54.887, 54.905},
    {"digits.train", 1, 39.293, 39.380},
    {"digits.train", 3, 34.127, 34.153},
};

TEST(L2rL2SvcFunTest, ProductsOnSeveralThreadsEqualTheOneThreadProductsBitForBit) {
  // digits has 64 features shared by many instances: every column sums hundreds of rows.
  Problem problem("digits.train", 3);
  ASSERT_TRUE(problem.loaded);
  const int n = problem.model->dimension();
  std::vector<double> C(problem.data.size());
  // The costs cycle through 0.5, 0.75 and 1, so that pairing an instance with its neighbour's cost
  // would change the sums.
  for (std::size_t i = 0; i < C.size(); ++i) C[i] = 0.5 + 0.25 * static_cast<double>(i % 3);
  std::vector<double> w(n), s(n);
  for (int j = 0; j < n; ++j) {
    w[j] = 0.5 * std::sin(j + 1.0);
    s[j] = std::cos(3.0 * j);
  }
  struct Products {
    double value;
    std::vector<double> gradient, hessianTimesS;
    int active;
  };
  auto products = [&](int threads) {
    Products out{0.0, std::vector<double>(n), std::vector<double>(n), 0};
    // The team exists only during the callback, so the function using it is built inside and the
    // results are copied to out before it ends.
    withThreadTeam(threads, [&](ThreadTeam& team) {
      const std::unique_ptr<l2r_l2_svc_fun> function =
          objectiveOver(problem.data, n, C.data(), 3, &team);
      l2r_l2_svc_fun& f = *function;
      out.value = f.fun(w.data());
      f.grad(w.data(), out.gradient.data());
      f.Hv(s.data(), out.hessianTimesS.data());
      out.active = f.getActiveCount();
    });
    return out;
  };
  const Products one = products(1);
  // The active instances must be many but not all; otherwise the comparison would say little about
  // how threads share out a real subset.
  ASSERT_GT(one.active, 100);
  ASSERT_LT(one.active, static_cast<int>(problem.data.size()));
  for (int threads : {2, 4, 7}) {
    const Products many = products(threads);
    SCOPED_TRACE(std::to_string(threads) + " threads");
    EXPECT_EQ(many.active, one.active);
    // Exact equality: the same sums in the same order, whatever thread took them.
    EXPECT_EQ(many.value, one.value);
    EXPECT_EQ(many.gradient, one.gradient);
    EXPECT_EQ(many.hessianTimesS, one.hessianTimesS);
  }
}

// The steps a solver took and the weights it left.
struct Solution {
  int steps = 0;
  std::vector<double> weights;
};

Solution solve(TrustRegion& solver, const Problem& problem) {
  Solution solution;
  solution.steps = solver.optimize();
  const WeightVector& w = problem.model->weights();
  // The raw coefficients are the weights here because optimize leaves the scale factor at 1. They
  // are copied since callers clear the model or destroy the problem before comparing.
  solution.weights.assign(w.coefficients(), w.coefficients() + w.dimension());
  return solution;
}

// Two runs that must take the same steps to the same weights, bit for bit.
void expectTheSameSolution(const Solution& first, const Solution& second) {
  // Two runs that took no step would agree trivially.
  EXPECT_GT(first.steps, 1);
  EXPECT_EQ(second.steps, first.steps);
  EXPECT_EQ(second.weights, first.weights);
}

TEST(TrustRegionTest, WeightsOnFourThreadsEqualTheOneThreadWeights) {
  Solution solutions[2];
  for (int run = 0; run < 2; ++run) {
    // A new problem for each run makes both start from an untrained model.
    Problem problem("digits.train", 1);
    ASSERT_TRUE(problem.loaded);
    // The values are the limit on accepted steps, the tolerance, and true for running on past the
    // warnings about tiny reductions.
    SolverOptions options{1000, 0.001, true};
    options.threads = run == 0 ? 1 : 4;
    TrustRegion solver(&problem.objective, options, std::cout);
    solver.setData(&problem.data);
    solutions[run] = solve(solver, problem);
  }
  expectTheSameSolution(solutions[0], solutions[1]);
}

TEST(TrustRegionTest, AnArrayOfAPartOfTheDataTrainsTheWeightsItsInstancesTrain) {
  // Every third instance left out, as a fold of cross-validation leaves some out; one and four
  // threads.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Problem problem("digits.train", 1);
    ASSERT_TRUE(problem.loaded);
    InstanceArray array;
    std::deque<Instance*> part;
    std::vector<int> positions;
    for (std::size_t i = 0; i < problem.data.size(); ++i) {
      // Every instance goes into the array, even those left out of training, so that position i in
      // the array is instance i of the data. The positions then run 0, 1, 3, 4, 6 and so on.
      array.append(problem.data[i]->label, problem.data[i]->features->span());
      if (i % 3 == 2) continue;
      part.push_back(problem.data[i]);
      positions.push_back(static_cast<int>(i));
    }
    SolverOptions options{1000, 0.001, true};
    options.threads = threads;
    Solution solutions[2];
    for (int run = 0; run < 2; ++run) {
      // Without clearing, the second run would start at the solution of the first and have no step
      // left to make.
      problem.model->weights().clear();
      TrustRegion solver(&problem.objective, options, std::cout);
      if (run == 0) {
        solver.setData(&part);
      } else {
        solver.setData(&array, &positions);
      }
      solutions[run] = solve(solver, problem);
    }
    expectTheSameSolution(solutions[0], solutions[1]);
  }
}

TEST(TrustRegionTest, EndsAtTheStoppingTestNearTheOptimumInEveryMethod) {
  // The two methods differ in the third solver option alone; both have to end at the gradient
  // test.
  for (int method : {0, 2}) {
    for (const Reference& ref : kReferences) {
      Problem problem(ref.name, ref.label);
      ASSERT_TRUE(problem.loaded);
      TrustRegion solver(&problem.objective, {1000, 0.001, method == 2}, std::cout);
      solver.setData(&problem.data);
      int steps = solver.optimize();
      SCOPED_TRACE(std::string(ref.name) + " label " + std::to_string(ref.label) + " method " +
                   std::to_string(method));
      EXPECT_GT(steps, 0);
      EXPECT_TRUE(solver.reachTolerance());
      EXPECT_LE(solver.lastGradientNorm(),
                0.001 * problem.toleranceFactor() * solver.lastReferenceGradientNorm());
      // Each step needs at least one CG iteration, so a larger total means that some step went
      // beyond the steepest descent direction.
      EXPECT_GT(solver.lastCGIterations(), steps);
      // The relative gradient test stops within 1e-4 of the optimum.
      double value = problem.primal();
      EXPECT_GE(value, ref.lower);
      // For heart_scale the limit is 95.123 * 1.0001, about 95.133: the loose tolerance may end
      // slightly above the bracket but never below it.
      EXPECT_LE(value, ref.upper * (1 + 1e-4));
      EXPECT_DOUBLE_EQ(problem.model->weights().scaleFactor(), 1.0);
    }
  }
}

TEST(TrustRegionTest, TightToleranceReachesTheReferenceBracket) {
  for (const Reference& ref : kReferences) {
    Problem problem(ref.name, ref.label);
    ASSERT_TRUE(problem.loaded);
    // A tolerance a thousand times smaller has to land inside the bracket itself, without the
    // extra 1e-4.
    TrustRegion solver(&problem.objective, {1000, 1e-6}, std::cout);
    solver.setData(&problem.data);
    solver.optimize();
    double value = problem.primal();
    EXPECT_GE(value, ref.lower) << ref.name;
    EXPECT_LE(value, ref.upper) << ref.name;
  }
}

TEST(TrustRegionTest, WithoutRelaxationEndsByItselfWhenTheGradientTestCannotSucceed) {
  // One class only: the tolerance eps min(positives, negatives) / l is 0, so only the step limits
  // end a run without relaxation, past its warnings; with relaxation the warnings end it.
  double values[2];
  int steps[2];
  for (int method : {0, 2}) {
    Problem problem("heart_scale.train", 1);
    ASSERT_TRUE(problem.loaded);
    std::deque<Instance*> positives;
    for (Instance* x : problem.data) {
      if (x->label == 1) positives.push_back(x);
    }
    // The negatives leave the working set but stay in owned, which still frees them.
    problem.data = positives;
    TrustRegion solver(&problem.objective, {40, 0.001, method == 2}, std::cout);
    solver.setData(&problem.data);
    // Methods 0 and 2 map to the slots 0 and 1.
    steps[method / 2] = solver.optimize();
    values[method / 2] = problem.primal();
  }
  EXPECT_LT(steps[1], 40);  // ended by 40 rejected steps in a row, not by the accepted-step limit
  // The run without relaxation goes on past the warnings that end the other one, so it cannot have
  // accepted fewer steps.
  EXPECT_GE(steps[1], steps[0]);
  EXPECT_NEAR(values[1], values[0], 1e-9 * values[0]);
}

TEST(TrustRegionTest, IterationLimitZeroMakesNoStepButFoldsTheScale) {
  Problem problem("heart_scale.train", 1);
  ASSERT_TRUE(problem.loaded);
  // Nonzero weights and a scale factor other than 1 are set up first; with an untouched model,
  // folding the scale would leave nothing to see.
  problem.objective.updateWeight(0.5, problem.data[0]->features.get());
  problem.objective.scaleW(2.0);
  std::vector<double> before;
  for (uint32_t i = 0; i < problem.model->weights().dimension(); ++i)
    before.push_back(problem.model->weights().weight(i));
  TrustRegion solver(&problem.objective, {0, 0.001}, std::cout);
  solver.setData(&problem.data);
  EXPECT_EQ(solver.optimize(), 0);
  EXPECT_FALSE(solver.reachTolerance());
  const WeightVector& w = problem.model->weights();
  EXPECT_EQ(w.scaleFactor(), 1.0);
  double squaredNorm = 0.0;
  for (uint32_t i = 0; i < w.dimension(); ++i) {
    // Folding moves the factor into the coefficients: each effective weight stays the same
    // although the factor is now 1.
    EXPECT_DOUBLE_EQ(w.weight(i), before[i]);
    squaredNorm += w.weight(i) * w.weight(i);
  }
  // The norm kept by the model has to match the folded coefficients as well.
  EXPECT_DOUBLE_EQ(w.squaredNorm(), squaredNorm);
}

TEST(TrustRegionTest, SecondCallFromTheOptimumMakesNoStep) {
  Problem problem("breast_cancer.train", 1);
  ASSERT_TRUE(problem.loaded);
  TrustRegion solver(&problem.objective, {1000, 0.001}, std::cout);
  solver.setData(&problem.data);
  ASSERT_GT(solver.optimize(), 0);
  // The solver starts from the weights in the model, and its gradient test does not measure
  // against the gradient at that start. Otherwise the second call would demand a further reduction
  // and take steps again.
  EXPECT_EQ(solver.optimize(), 0);
  EXPECT_TRUE(solver.reachTolerance());
}

TEST(TrustRegionTest, EmptyWorkingSetReturnsZeroAndLeavesTheModel) {
  Problem problem("heart_scale.train", 1);
  ASSERT_TRUE(problem.loaded);
  // The model is made nonzero so that a solver resetting it would be noticed.
  problem.objective.updateWeight(0.5, problem.data[0]->features.get());
  double squaredNorm = problem.model->squaredNormW();
  std::deque<Instance*> empty;
  TrustRegion solver(&problem.objective, {1000, 0.001, true}, std::cout);
  solver.setData(&empty);
  EXPECT_EQ(solver.optimize(), 0);
  // An empty set counts as solved, although the share of the smaller class would be 0 / 0.
  EXPECT_TRUE(solver.reachTolerance());
  EXPECT_DOUBLE_EQ(problem.model->squaredNormW(), squaredNorm);
}

TEST(TrustRegionTest, CostsAreCopiedAtConstruction) {
  Problem changed("heart_scale.train", 1), reference("heart_scale.train", 1);
  ASSERT_TRUE(changed.loaded && reference.loaded);
  TrustRegion solver(&changed.objective, {1000, 0.001}, std::cout);
  // The costs change after the solver was built but before it runs. Had it read them later, it
  // would train with 5 instead of 1 and end at a different norm from the reference.
  changed.objective.setC(5.0, 5.0);
  solver.setData(&changed.data);
  solver.optimize();
  TrustRegion referenceSolver(&reference.objective, {1000, 0.001}, std::cout);
  referenceSolver.setData(&reference.data);
  referenceSolver.optimize();
  EXPECT_DOUBLE_EQ(changed.model->squaredNormW(), reference.model->squaredNormW());
}

TEST(TrustRegionTest, SnapshotsAfterEveryIterationAllLoad) {
  TempDir trace;
  Problem problem("digits.train", 1);
  ASSERT_TRUE(problem.loaded);
  SampleModel sampler(trace.file("t.dir"), -1, std::cerr);  // a snapshot at every call
  std::string message;
  // The sampler is given the model before the solver gets it as observer, because snapshots are
  // taken from that model while optimize runs.
  ASSERT_TRUE(sampler.start(problem.model.get(), &message).isOk());
  TrustRegion solver(&problem.objective, {1000, 0.001, true}, std::cout, &sampler);
  solver.setData(&problem.data);
  int steps = solver.optimize();

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(trace.file("t.dir")))
    files.push_back(entry.path());
  // Written as files + 1 >= steps, which avoids subtracting from an unsigned size.
  EXPECT_GE(files.size() + 1, static_cast<std::size_t>(steps));  // every iteration but the last
  for (const fs::path& file : files) {
    EXPECT_TRUE(isSnapshotName(file.filename())) << file;
    // The 10 passed here is unrelated to the 64 features of the stored model; load has to cope
    // with that.
    LinearSVM loaded(10);
    EXPECT_TRUE(loaded.load(file.string()).isOk()) << file;
    EXPECT_EQ(loaded.getClassId(), 1);
  }
}

TEST(TrustRegionTest, ObserverSayingStopEndsTheRunAsANormalEnd) {
  for (bool untilConverged : {false, true}) {
    Problem problem("heart_scale.train", 1);
    ASSERT_TRUE(problem.loaded);
    testing_support::CountingObserver observer(2);
    TrustRegion solver(&problem.objective, {1000, 0.001, untilConverged}, std::cout, &observer);
    solver.setData(&problem.data);
    // The observer is asked twice, but a rejected step is not counted, so the result may be below
    // 2.
    EXPECT_LE(solver.optimize(), 2) << untilConverged;
    EXPECT_EQ(observer.calls_, 2);
    // Stopping early must still leave the weights folded, as a run that converged does.
    EXPECT_DOUBLE_EQ(problem.model->weights().scaleFactor(), 1.0);
  }
}

}  // namespace

namespace {

using namespace testing_support;

// The accuracy forestScore prints for model on the test file.
double accuracy(const std::string& test, const std::string& model, const TempDir& dir) {
  // The predictions file is scratch output, overwritten by the next call with the same directory.
  RunResult scored = run(programPath("forestScore"), {test, model, dir.file("predictions")});
  EXPECT_EQ(scored.exitCode, 0) << scored.err;
  std::size_t at = scored.out.find("accuracy= ");
  // The number starts 10 characters after the match, the length of "accuracy= "; -1 is returned
  // when the text is not there.
  return at == std::string::npos ? -1.0 : std::stod(scored.out.substr(at + 10));
}

// Counts newline characters, so a last line without one would not be included.
int lineCount(const std::string& path) {
  std::string text = testing_support::readFile(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ForestFitTrustRegionTest, PrimalSolverScoresAsTheDualSolverOfTheSameObjective) {
  // Accuracy moves in steps of one test row; within 0.5 points or one row, whichever is larger.
  // The dual solver's pass order is seeded, so that the bound holds for these runs and not only
  // for most draws of a time seed.
  const testing_support::ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  for (const Reference& ref : kReferences) {
    TempDir dir;
    // Cuts the name at the first dot: "heart_scale.train" becomes "heart_scale", from which both
    // the training and the test file are named.
    std::string set = std::string(ref.name).substr(0, std::string(ref.name).find('.'));
    std::string train = dataPath(set + ".train"), test = dataPath(set + ".test");
    std::string label = std::to_string(ref.label);
    RunResult primal = run(programPath("forestFit"),
                           {"-s", "2", "-S", "1", "-l", label, train, dir.file("primal")});
    RunResult dual =
        run(programPath("forestFit"), {"-s", "2", "-S", "2", "-l", label, train, dir.file("dual")});
    ASSERT_EQ(primal.exitCode, 0) << primal.err;
    ASSERT_EQ(dual.exitCode, 0) << dual.err;
    // The output shows which solver ran: the primal one reports iterations and no count of support
    // vectors.
    EXPECT_EQ(primal.out.find("#SV= "), std::string::npos);
    EXPECT_NE(primal.out.find("\niter= "), std::string::npos);
    // With 100 test rows one row is worth 0.01 and sets the limit; with 1000 rows it is worth
    // 0.001 and the 0.005 applies.
    double difference =
        std::fabs(accuracy(test, dir.file("primal"), dir) - accuracy(test, dir.file("dual"), dir));
    // The accuracies are printed to six digits.
    EXPECT_LE(difference, std::max(0.005, 1.0 / lineCount(test)) + 1e-5)
        << set << " label " << label;
  }
}

}  // namespace
