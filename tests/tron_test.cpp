/*
 * Runs the trust region Newton solver on functions of two variables whose results can be worked
 * out by hand. The inner conjugate gradient solver trcg is called directly with chosen radii, and
 * the rules for the step factor and the new radius are checked as plain functions on tables of
 * cases. The remaining tests drive whole runs: initial sets up the state at the start point, then
 * update is called until it returns false. Subclasses and a degenerate function provoke a rejected
 * step and the warning about tiny reductions.
 */
#include "solvers/tron.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace forest;

namespace {

// f(w) = 0.5 w'Aw - b'w with A = [[5.5, 4.5], [4.5, 5.5]] (eigenvalues 10 and 1) and b = (1, 0):
// the minimiser is A^-1 b = (0.55, -0.45), and CG from 0 needs exactly two steps.
class Quadratic : public function {
 public:
  double fun(double* w) override {
    // Counting comes before the penalty is asked for, so the first evaluation has number 1.
    ++evaluations_;
    double Aw[2];
    multiply(w, Aw);
    return 0.5 * (w[0] * Aw[0] + w[1] * Aw[1]) - (b_[0] * w[0] + b_[1] * w[1]) +
           penalty(evaluations_);
  }
  // The gradient is Aw - b and leaves the penalty out: a penalised evaluation spoils the function
  // value alone, while the model the solver builds stays correct.
  void grad(double* w, double* g) override {
    multiply(w, g);
    g[0] -= b_[0];
    g[1] -= b_[1];
  }
  void Hv(double* s, double* Hs) override { multiply(s, Hs); }
  int get_nr_variable() override { return 2; }

  static void multiply(const double* v, double* out) {
    out[0] = 5.5 * v[0] + 4.5 * v[1];
    out[1] = 4.5 * v[0] + 5.5 * v[1];
  }
  // Added to the value of the given evaluation (1-based); none by default.
  virtual double penalty(int evaluation) { return 0.0; }

  const double b_[2] = {1.0, 0.0};
  int evaluations_ = 0;
};

double norm2(const double* v) { return std::hypot(v[0], v[1]); }

// r must be -g - A s.
void expectResidual(const double* g, const double* s, const double* r) {
  double As[2];
  Quadratic::multiply(s, As);
  EXPECT_NEAR(r[0], -g[0] - As[0], 1e-12);
  EXPECT_NEAR(r[1], -g[1] - As[1], 1e-12);
}

TEST(TrcgTest, InsideTheRegionSolvesTheNewtonSystem) {
  Quadratic q;
  TRON tron(&q, 0.001, 100, nullptr);
  double g[2] = {-1.0, 0.0};  // the gradient at w = 0
  double s[2], r[2];
  // The first step has length 1 / 5.5 along (1, 0) and leaves the residual (0, -0.818); the second
  // ends at the minimiser. Radius 100 is far beyond both.
  EXPECT_EQ(tron.trcg(100.0, g, s, r), 2);
  EXPECT_NEAR(s[0], 0.55, 1e-12);
  EXPECT_NEAR(s[1], -0.45, 1e-12);
  EXPECT_NEAR(norm2(r), 0.0, 1e-12);
}

TEST(TrcgTest, RadiusBelowTheFirstStepStopsOnTheBoundaryAlongMinusG) {
  Quadratic q;
  TRON tron(&q, 0.001, 100, nullptr);
  double g[2] = {-1.0, 0.0};
  double s[2], r[2];
  EXPECT_EQ(tron.trcg(0.1, g, s, r), 1);  // the first CG step (length 1/5.5) would leave the region
  EXPECT_NEAR(s[0], 0.1, 1e-12);
  EXPECT_NEAR(s[1], 0.0, 1e-12);
  expectResidual(g, s, r);
}

TEST(TrcgTest, RadiusBetweenTheStepsStopsOnTheBoundaryOfTheSecondDirection) {
  Quadratic q;
  TRON tron(&q, 0.001, 100, nullptr);
  double g[2] = {-1.0, 0.0};
  double s[2], r[2];
  // The radius 0.5 lies between the length of the first CG point, 0.18, and that of the minimiser,
  // 0.71, so the second step is the one cut short.
  EXPECT_EQ(tron.trcg(0.5, g, s, r), 2);
  EXPECT_NEAR(norm2(s), 0.5, 1e-12);
  // s lies on the segment from the first CG point (1/5.5, 0) to the minimiser (0.55, -0.45).
  const double first[2] = {1.0 / 5.5, 0.0};
  const double toMinimiser[2] = {0.55 - first[0], -0.45 - first[1]};
  // The position on the segment is solved from the first coordinate, and the second coordinate
  // then has to agree with it.
  double t = (s[0] - first[0]) / toMinimiser[0];
  EXPECT_GT(t, 0.0);
  EXPECT_LT(t, 1.0);
  EXPECT_NEAR(s[1] - first[1], t * toMinimiser[1], 1e-12);
  expectResidual(g, s, r);
}

TEST(TronRadiusTest, StepFactorFromTheTrialValue) {
  struct Case {
    double fnew, f, gs, k;
  };
  // The factor is -0.5 gs / (fnew - f - gs), the minimiser of the parabola along the step. In the
  // fourth case that is 0.05 / 0.1 = 0.5. When the denominator is zero or negative there is no
  // such minimiser, and the largest factor F3 is used.
  for (const Case& c : std::vector<Case>{
           {0.0, 1.0, -1.0, TRON::F3},   // fnew - f - gs = 0: the quadratic has no minimum ahead
           {-1.0, 1.0, -1.0, TRON::F3},  // negative curvature
           {0.5, 1.0, -1.0, 1.0},        // -0.5 gs / (fnew - f - gs) = 0.5 / 0.5
           {1.0, 1.0, -0.1, 0.5},
           {2.0, 1.0, -1.0, TRON::F1},  // 0.25 from below
       }) {
    EXPECT_DOUBLE_EQ(TRON::stepFactor(c.fnew, c.f, c.gs), c.k)
        << c.fnew << " " << c.f << " " << c.gs;
  }
}

TEST(TronRadiusTest, NewRadiusByTheRatioOfActualToPredictedReduction) {
  struct Case {
    const char* rule;
    double delta, actred, prered, k, squaredNorm, expected;
  };
  // With prered = 1 the ratio equals actred. In the third case k snorm = 0.8 lies between F1 delta
  // = 0.5 and F2 delta = 1 and is taken as it is; with k = 3 the upper limit 1 wins. The row with
  // squaredNorm 0.1 is the one where the norm and its square differ, yet its result comes from the
  // lower limit.
  for (const Case& c : std::vector<Case>{
           {"below T0: shrink to max(k, F1) snorm", 2, 0.0, 1, 0.1, 1, 0.25},
           {"below T0: at most F2 delta", 1, -1.0, 1, 4, 1, 0.5},
           {"below T1: k snorm", 2, 0.1, 1, 0.8, 1, 0.8},
           {"below T1: at least F1 delta", 2, 0.1, 1, 0.3, 1, 0.5},
           {"below T1: at most F2 delta", 2, 0.1, 1, 3, 1, 1},
           {"below T2: up to F3 delta", 2, 0.5, 1, 3, 1, 3},
           {"below T2: at most F3 delta", 2, 0.5, 1, 20, 1, 8},
           {"below T2: at least F1 delta", 2, 0.5, 1, 0.25, 0.1, 0.5},
           {"good step: never below delta", 2, 0.9, 1, 1, 1, 2},
           {"good step: k snorm", 2, 0.9, 1, 3, 1, 3},
           {"good step: at most F3 delta", 2, 0.9, 1, 10, 1, 8},
       }) {
    EXPECT_DOUBLE_EQ(TRON::newRadius(c.delta, c.actred, c.prered, c.k, c.squaredNorm), c.expected)
        << c.rule;
  }
}

TEST(TronTest, RunReachesTheMinimiserAndMeetsTheGradientTest) {
  Quadratic q;
  TRON tron(&q, 1e-6, 100, nullptr);
  double w[2] = {3.0, 3.0};
  tron.initial(w);
  while (tron.update(w)) {
  }
  EXPECT_TRUE(tron.meetsGradientTest(1e-6));
  EXPECT_GT(tron.getIter(), 0);
  EXPECT_NEAR(w[0], 0.55, 1e-6);
  EXPECT_NEAR(w[1], -0.45, 1e-6);
  // The reference is the gradient at w = 0, which is -b with norm 1, not the gradient at the start
  // (3, 3), whose norm is about 41.7.
  EXPECT_DOUBLE_EQ(tron.referenceGradientNorm(), 1.0);
  tron.finalize();
}

TEST(TronTest, StartAlreadyOptimalMakesNoStep) {
  Quadratic q;
  TRON tron(&q, 0.001, 100, nullptr);
  // At the minimiser the gradient is zero up to rounding, so the first update must already refuse
  // to go on.
  double w[2] = {0.55, -0.45};
  tron.initial(w);
  EXPECT_FALSE(tron.update(w));
  EXPECT_EQ(tron.getIter(), 0);
}

TEST(TronTest, IterationLimitZeroMakesNoStep) {
  Quadratic q;
  TRON tron(&q, 0.001, 0, nullptr);
  double w[2] = {3.0, 3.0};
  tron.initial(w);
  EXPECT_FALSE(tron.update(w));
  EXPECT_EQ(w[0], 3.0);
}

// The first trial point looks far worse than the model predicts.
class RejectsFirstTrial : public Quadratic {
  double penalty(int evaluation) override {
    // The value at the start (3, 3) is 87 and the quadratic never falls below -0.275, so adding
    // 1000 makes any first trial point worse than the start.
    return evaluation == 3 ? 1000.0 : 0.0;
  }  // 1, 2: initial
};

TEST(TronTest, RejectedStepLeavesThePointAndShrinksTheRadius) {
  RejectsFirstTrial q;
  TRON tron(&q, 1e-6, 100, nullptr);
  double w[2] = {3.0, 3.0};
  tron.initial(w);
  double delta = tron.getDelta();
  double gnorm = tron.gradientNorm();
  EXPECT_TRUE(tron.update(w));
  // The iteration counter moves on accepted steps; update still returns true because the run has
  // not ended.
  EXPECT_EQ(tron.getIter(), 0);
  EXPECT_EQ(w[0], 3.0);
  EXPECT_EQ(w[1], 3.0);
  EXPECT_EQ(tron.gradientNorm(), gnorm);
  // A negative ratio of actual to predicted reduction caps the new radius at F2 times the old one.
  EXPECT_LE(tron.getDelta(), TRON::F2 * delta);
  while (tron.update(w)) {
  }
  EXPECT_NEAR(w[0], 0.55, 1e-6);  // the run recovers
}

// A flat function whose Hessian is huge: the predicted and actual reductions are both negligible.
class Negligible : public function {
 public:
  double fun(double*) override { return 1.0; }
  void grad(double*, double* g) override {
    g[0] = 1.0;
    g[1] = 0.0;
  }
  void Hv(double* s, double* Hs) override {
    // One CG step along -g has length 1e-30, so the predicted reduction is 0.5e-30, the 5.000e-31
    // expected in the printed line, while the constant function gives an actual reduction of 0.
    Hs[0] = 1e30 * s[0];
    Hs[1] = 1e30 * s[1];
  }
  int get_nr_variable() override { return 2; }
};

TEST(TronTest, WarningIsPrintedAndEndsTheRunUnlessToleranceIsMinusOne) {
  for (double eps : {0.001, -1.0}) {
    Negligible f;
    std::ostringstream printed;
    TRON tron(&f, eps, 100, &printed);
    double w[2] = {0.0, 0.0};
    tron.initial(w);
    // The gradient norm stays at 1, so the gradient test cannot end this run; with eps = -1 the
    // warning is still printed but update returns true.
    EXPECT_EQ(tron.update(w), eps == -1.0) << eps;
    EXPECT_EQ(tron.getIter(), 0);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test. The radius printed after "delta " is left unchecked.
    EXPECT_EQ(printed.str().rfind("iter  0 act 0.000e+00 pre 5.000e-31 delta ", 0), 0u)
        << printed.str();
    EXPECT_NE(printed.str().find(
                  " f 1.000e+00 |g| 1.000e+00 CG   1\nWARNING: actred and prered too small\n"),
              std::string::npos)
        << printed.str();
  }
}

TEST(TronTest, InfoFormatsTextLongerThanAnyFixedBuffer) {
  Negligible f;
  std::ostringstream printed;
  TRON tron(&f, 0.001, 1, &printed);
  std::string long_text(20000, 'x');
  tron.info("%s|%d", long_text.c_str(), 7);
  // The "|7" after the long argument shows that the rest of the format is kept as well, not just
  // the 20000 characters.
  EXPECT_EQ(printed.str(), long_text + "|7");
}

}  // namespace
