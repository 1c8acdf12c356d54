/*
 * Minimises a smooth function by trust-region Newton steps on the caller's w, in place. After
 * initial has evaluated the start point, each update gets a step from trcg, tries it on a copy,
 * resizes the radius and commits the step only if the function fell enough. f, g, gnorm and delta
 * carry over between updates, and the function object keeps state of its own, so the order of fun,
 * grad and Hv calls matters.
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

TRON::TRON(function* f, double eps_, int max_iter_, std::ostream* progress_)
    : fun_obj(f), eps(eps_), max_iter(max_iter_), progress(progress_), n(f->get_nr_variable()) {}

TRON::~TRON() = default;

void TRON::initial(double* w) {
  s = std::make_unique<double[]>(n);
  r = std::make_unique<double[]>(n);
  w_new = std::make_unique<double[]>(n);
  g = std::make_unique<double[]>(n);

  // The yardstick of the stopping test: |g| at w = 0 (w_new is all zeros here).
  fun_obj->fun(w_new.get());
  fun_obj->grad(w_new.get(), g.get());
  gnorm0 = norm(n, g.get());

  // Evaluated after the zero point, so that f, g and the function object's state belong to w when
  // the first Hv comes.
  f = fun_obj->fun(w);
  fun_obj->grad(w, g.get());
  delta = gnorm = norm(n, g.get());
  search = !(gnorm <= eps * gnorm0);
  iter = 0;
  total_cg_iter = 0;
}

// The quadratic f + gs t + (fnew - f - gs) t^2 has its minimum at t = -gs / (2 (fnew - f - gs)): f
// = 10, fnew = 9, gs = -4 give 4 / 6 = 0.67. Without positive curvature there is no minimum and F3
// is returned.
double TRON::stepFactor(double fnew, double f, double gs) {
  if (fnew - f - gs <= 0) return F3;
  return std::max(F1, -0.5 * (gs / (fnew - f - gs)));
}

double TRON::newRadius(double delta, double actred, double prered, double k, double squaredNorm) {
  if (actred < T0 * prered) return std::min(std::max(k, F1) * squaredNorm, F2 * delta);
  if (actred < T1 * prered) return std::max(F1 * delta, std::min(k * squaredNorm, F2 * delta));
  if (actred < T2 * prered) return std::max(F1 * delta, std::min(k * squaredNorm, F3 * delta));
  return std::max(delta, std::min(k * squaredNorm, F3 * delta));
}

bool TRON::update(double* w) {
  if (iter >= max_iter || !search) return false;

  cg_iter = trcg(delta, g.get(), s.get(), r.get());
  total_cg_iter += cg_iter;

  std::copy(w, w + n, w_new.get());
  axpy(n, 1.0, s.get(), w_new.get());
  double gs = dot(n, g.get(), s.get());
  // Since r = -g - H s, s.Hs is -gs - s.r, so the predicted decrease -(gs + 0.5 s.Hs) needs no
  // further Hessian product.
  double prered = -0.5 * (gs - dot(n, s.get(), r.get()));
  fnew = fun_obj->fun(w_new.get());
  double actred = f - fnew;
  squaredNorm = norm(n, s.get());

  if (iter == 1) delta = std::min(delta, squaredNorm);
  double k = stepFactor(fnew, f, gs);
  delta = newRadius(delta, actred, prered, k, squaredNorm);

  if (progress != nullptr) {
    info("iter %2d act %5.3e pre %5.3e delta %5.3e f %5.3e |g| %5.3e CG %3d\n", iter, actred,
         prered, delta, f, gnorm, cg_iter);
  }

  // A rejected step leaves w, f and g as they were; the next update solves again from the same
  // point with the new radius.
  if (actred > T0 * prered) {
    ++iter;
    std::copy(w_new.get(), w_new.get() + n, w);
    f = fnew;
    // fun(w_new) was the last evaluation, so grad sees the margins of the new point.
    fun_obj->grad(w, g.get());
    gnorm = norm(n, g.get());
    if (gnorm <= eps * gnorm0) return false;
  }
  if (f < -1.0e+32 && warningEndsRun("WARNING: f < -1.0e+32\n")) return false;
  if (std::fabs(actred) <= 0 && prered <= 0 && warningEndsRun("WARNING: actred and prered <= 0\n"))
    return false;
  if (std::fabs(actred) <= 1.0e-12 * std::fabs(f) && std::fabs(prered) <= 1.0e-12 * std::fabs(f) &&
      warningEndsRun("WARNING: actred and prered too small\n")) {
    return false;
  }
  return true;
}

bool TRON::warningEndsRun(const char* text) {
  if (progress != nullptr) info("%s", text);
  return eps != -1;
}

// The scalars stay, so getIter and the gradient norms can still be read afterwards.
void TRON::finalize() {
  s.reset();
  r.reset();
  w_new.reset();
  g.reset();
}

int TRON::trcg(double delta, double* g, double* s, double* r) {
  std::vector<double> d(n), Hd(n);
  for (int i = 0; i < n; ++i) {
    s[i] = 0;
    r[i] = -g[i];
    d[i] = r[i];
  }
  double cgtol = 0.1 * norm(n, g);
  double rTr = dot(n, r, r);
  int count = 0;
  while (norm(n, r) > cgtol) {
    ++count;
    fun_obj->Hv(d.data(), Hd.data());
    double alpha = rTr / dot(n, d.data(), Hd.data());
    axpy(n, alpha, d.data(), s);
    if (norm(n, s) > delta) {
      // Back to the last inner point, then along d to the boundary: the positive root of
      // |s + a d| = delta.
      axpy(n, -alpha, d.data(), s);
      double sd = dot(n, s, d.data());
      double sts = dot(n, s, s);
      double dtd = dot(n, d.data(), d.data());
      double dsq = delta * delta;
      double rad = std::sqrt(sd * sd + dtd * (dsq - sts));
      // Both forms give the same root; the sign of sd picks the one without cancellation. With s =
      // 0, d = (3, 4) and delta = 1, rad is 5 and alpha 1 / 5, a step of length 1.
      alpha = (sd >= 0) ? (dsq - sts) / (sd + rad) : (rad - sd) / dtd;
      axpy(n, alpha, d.data(), s);
      // r has not yet taken in this round's step, so this keeps r = -g - H s, on which prered in
      // update relies.
      axpy(n, -alpha, Hd.data(), r);
      break;
    }
    axpy(n, -alpha, Hd.data(), r);
    double rnewTrnew = dot(n, r, r);
    double beta = rnewTrnew / rTr;
    scal(n, beta, d.data());
    axpy(n, 1.0, r, d.data());
    rTr = rnewTrnew;
  }
  return count;
}

void TRON::info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // This pass only measures the text; it uses up args, so the second pass needs the copy.
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(static_cast<std::size_t>(std::max(length, 0)) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  *progress << text.data() << std::flush;
}

}  // namespace forest
