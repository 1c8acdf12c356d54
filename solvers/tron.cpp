/*
 * Runs Newton iterations inside a trust region, calling the objective only for values, gradients
 * and Hessian products. A run goes initial, then update until it returns false, then finalize,
 * since update works in the arrays initial allocates. Each update gets a step and its residual
 * from trcg, compares predicted with actual reduction, resizes the radius and keeps or drops the
 * step. The objective carries state between calls, so the order of fun, grad and Hv matters.
 */
#include "solvers/tron.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace forest {

// Level-1 BLAS, Fortran calling convention: every argument by address (the routines change none
// but the output vector).
extern "C" {
double dnrm2_(const int* n, const double* x, const int* incx);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
}

namespace {

// Every vector is contiguous.
constexpr int inc = 1;

double norm(int n, double* x) { return dnrm2_(&n, x, &inc); }
double dot(int n, double* x, double* y) { return ddot_(&n, x, &inc, y, &inc); }
// y += a x
void axpy(int n, double a, double* x, double* y) { daxpy_(&n, &a, x, &inc, y, &inc); }
// x *= a
void scal(int n, double a, double* x) { dscal_(&n, &a, x, &inc); }

}  // namespace

TRON::TRON(function* f, double eps, int max_iter, std::ostream* progress)
    : fun_obj_(f), eps_(eps), max_iter_(max_iter), progress_(progress), n_(f->get_nr_variable()) {}

TRON::~TRON() = default;

void TRON::initial(double* w) {
  s_ = std::make_unique<double[]>(n_);
  r_ = std::make_unique<double[]>(n_);
  w_new_ = std::make_unique<double[]>(n_);
  g_ = std::make_unique<double[]>(n_);

  // The yardstick of the stopping test: |g| at w = 0 (w_new is all zeros here).
  fun_obj_->fun(w_new_.get());
  fun_obj_->grad(w_new_.get(), g_.get());
  gnorm0_ = norm(n_, g_.get());

  // Evaluated after the reference point 0, so that the objective's state, and with it the Hessian
  // of the first trcg, belongs to w.
  f_ = fun_obj_->fun(w);
  fun_obj_->grad(w, g_.get());
  delta_ = gnorm_ = norm(n_, g_.get());
  search_ = !(gnorm_ <= eps_ * gnorm0_);
  iter_ = 0;
  total_cg_iter_ = 0;
}

// With f = 10, fnew = 9 and gs = -4 the curvature term is 3 and k = 0.5 * 4 / 3 = 0.667. Without
// positive curvature the parabola has no minimum, and k is the largest factor, 4.
double TRON::stepFactor(double fnew, double f, double gs) {
  if (fnew - f - gs <= 0) return F3;
  return std::max(F1, -0.5 * (gs / (fnew - f - gs)));
}

// Here squaredNorm is the plain length |s|. With delta = 2, |s| = 2, k = 0.667 and a ratio of 0.5,
// the third case gives max(0.5, min(1.333, 8)) = 1.333. Only the first case has no floor of F1 *
// delta, and the last never shrinks the radius.
double TRON::newRadius(double delta, double actred, double prered, double k, double squaredNorm) {
  if (actred < T0 * prered) return std::min(std::max(k, F1) * squaredNorm, F2 * delta);
  if (actred < T1 * prered) return std::max(F1 * delta, std::min(k * squaredNorm, F2 * delta));
  if (actred < T2 * prered) return std::max(F1 * delta, std::min(k * squaredNorm, F3 * delta));
  return std::max(delta, std::min(k * squaredNorm, F3 * delta));
}

bool TRON::update(double* w) {
  if (iter_ >= max_iter_ || !search_) return false;

  cg_iter_ = trcg(delta_, g_.get(), s_.get(), r_.get());
  total_cg_iter_ += cg_iter_;

  std::copy(w, w + n_, w_new_.get());
  axpy(n_, 1.0, s_.get(), w_new_.get());
  double gs = dot(n_, g_.get(), s_.get());
  // As r = -g - H s, this equals -g.s - 0.5 s.H s without another Hessian product.
  double prered = -0.5 * (gs - dot(n_, s_.get(), r_.get()));
  fnew_ = fun_obj_->fun(w_new_.get());
  double actred = f_ - fnew_;
  squaredNorm_ = norm(n_, s_.get());

  if (iter_ == 1) delta_ = std::min(delta_, squaredNorm_);
  double k = stepFactor(fnew_, f_, gs);
  delta_ = newRadius(delta_, actred, prered, k, squaredNorm_);

  if (progress_ != nullptr) {
    // f and |g| are still those of the point the step started from, while delta is already the new
    // radius.
    info("iter %2d act %5.3e pre %5.3e delta %5.3e f %5.3e |g| %5.3e CG %3d\n", iter_, actred,
         prered, delta_, f_, gnorm_, cg_iter_);
  }

  // A rejected step leaves w, f, g and the iteration count alone; the next update solves again
  // from the same gradient with at most half the radius.
  if (actred > T0 * prered) {
    ++iter_;
    std::copy(w_new_.get(), w_new_.get() + n_, w);
    f_ = fnew_;
    // fun(w_new) was the last evaluation, so grad sees the margins of the new point.
    fun_obj_->grad(w, g_.get());
    gnorm_ = norm(n_, g_.get());
    if (gnorm_ <= eps_ * gnorm0_) return false;
  }
  if (f_ < -1.0e+32 && warningEndsRun("WARNING: f < -1.0e+32\n")) return false;
  if (std::fabs(actred) <= 0 && prered <= 0 && warningEndsRun("WARNING: actred and prered <= 0\n"))
    return false;
  if (std::fabs(actred) <= 1.0e-12 * std::fabs(f_) &&
      std::fabs(prered) <= 1.0e-12 * std::fabs(f_) &&
      warningEndsRun("WARNING: actred and prered too small\n")) {
    return false;
  }
  return true;
}

bool TRON::warningEndsRun(const char* text) {
  if (progress_ != nullptr) info("%s", text);
  return eps_ != -1;
}

void TRON::finalize() {
  s_.reset();
  r_.reset();
  w_new_.reset();
  g_.reset();
}

int TRON::trcg(double delta, double* g, double* s, double* r) {
  std::vector<double> d(n_), Hd(n_);
  for (int i = 0; i < n_; ++i) {
    s[i] = 0;
    r[i] = -g[i];
    d[i] = r[i];
  }
  double cgtol = 0.1 * norm(n_, g);
  double rTr = dot(n_, r, r);
  int count = 0;
  // A zero gradient never enters the loop: the step stays 0 and the count is 0.
  while (norm(n_, r) > cgtol) {
    ++count;
    fun_obj_->Hv(d.data(), Hd.data());
    double alpha = rTr / dot(n_, d.data(), Hd.data());
    axpy(n_, alpha, d.data(), s);
    if (norm(n_, s) > delta) {
      // Back to the last inner point, then along d to the boundary: the positive root of
      // |s + a d| = delta.
      axpy(n_, -alpha, d.data(), s);
      double sd = dot(n_, s, d.data());
      double sts = dot(n_, s, s);
      double dtd = dot(n_, d.data(), d.data());
      double dsq = delta * delta;
      double rad = std::sqrt(sd * sd + dtd * (dsq - sts));
      // Both forms are the same root; the choice by the sign of sd avoids subtracting nearly equal
      // numbers. For s = d = (1, 0) and delta = 3, rad = 3 and alpha = 8 / 4 = 2, which gives
      // length 3.
      alpha = (sd >= 0) ? (dsq - sts) / (sd + rad) : (rad - sd) / dtd;
      axpy(n_, alpha, d.data(), s);
      // The residual must match the shortened step, because update computes the predicted
      // reduction from it.
      axpy(n_, -alpha, Hd.data(), r);
      break;
    }
    axpy(n_, -alpha, Hd.data(), r);
    double rnewTrnew = dot(n_, r, r);
    double beta = rnewTrnew / rTr;
    scal(n_, beta, d.data());
    axpy(n_, 1.0, r, d.data());
    rTr = rnewTrnew;
  }
  return count;
}

void TRON::info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(static_cast<std::size_t>(std::max(length, 0)) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  *progress_ << text.data() << std::flush;
}

}  // namespace forest
