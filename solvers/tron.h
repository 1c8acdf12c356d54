#pragma once

#include <memory>
#include <ostream>

namespace forest {

// A twice-differentiable objective of n variables, as the trust-region engine sees it.
class function {
 public:
  virtual ~function() = default;
  // The value at w.
  virtual double fun(double* w) = 0;
  // The gradient at w; REQUIRES fun(w) to be the last evaluation (implementations keep state).
  virtual void grad(double* w, double* g) = 0;
  // The Hessian at the point of the last grad times s.
  virtual void Hv(double* s, double* Hs) = 0;
  virtual int get_nr_variable() = 0;
};

// Trust-region Newton method for min_w f(w): each iteration solves the Newton system
// H s = -g approximately by truncated conjugate gradients inside the radius delta, accepts the step
// when the actual reduction f(w) - f(w + s) exceeds T0 times the reduction predicted by the
// quadratic model, and grows or shrinks delta by how well the model predicted. The run stops when
// |g(w)| <= eps |g(0)|, after max_iter accepted steps, or on a numerical warning. A tolerance of
// exactly -1 leaves only the iteration limit: the gradient test cannot succeed and warnings are
// printed but do not stop the run.
// The run is split so that the caller can act between iterations: initial, update until it returns
// false, finalize.
class TRON {
 public:
  // Acceptance thresholds on actred / prered.
  static constexpr double T0 = 1e-4, T1 = 0.25, T2 = 0.75;
  // Radius factors.
  static constexpr double F1 = 0.25, F2 = 0.5, F3 = 4.0;

  // Borrows f for the engine's lifetime; writes its iteration lines and warnings on progress, if
  // given (borrowed).
  TRON(function* f, double eps, int max_iter, std::ostream* progress);
  ~TRON();
  TRON(const TRON&) = delete;
  TRON& operator=(const TRON&) = delete;

  // Allocates the work arrays, measures |g(0)| and evaluates f and g at w.
  void initial(double* w);
  // One trust-region iteration on w in place; returns true when the run should go on.
  bool update(double* w);
  // Releases the work arrays.
  void finalize();

  // Truncated CG on H s = -g within radius delta: s the step, r = -g - H s the residual. Stops at
  // |r| <= 0.1 |g| or on the boundary |s| = delta. Returns the number of Hessian products.
  // Arrays of get_nr_variable() doubles; the Hessian is the function's at its last grad.
  int trcg(double delta, double* g, double* s, double* r);

  // The step factor k from the trial value, the value and g . s (the minimiser of the quadratic
  // through f, fnew and the slope gs, relative to the step).
  static double stepFactor(double fnew, double f, double gs);
  // The radius after a step of norm squaredNorm with step factor k, by the ratio actred / prered.
  static double newRadius(double delta, double actred, double prered, double k, double squaredNorm);

  // Formats like printf (no length limit) and writes the text on progress, flushed.
  void info(const char* format, ...);

  // Accepted steps of the current run.
  int getIter() const { return iter_; }
  // Hessian products of the last step and of the whole run.
  int lastCGIterations() const { return cg_iter_; }
  long totalCGIterations() const { return total_cg_iter_; }
  double getDelta() const { return delta_; }
  double gradientNorm() const { return gnorm_; }
  double referenceGradientNorm() const { return gnorm0_; }
  // Whether |g(w)| <= tolerance |g(0)| at the current point.
  bool meetsGradientTest(double tolerance) const { return gnorm_ <= tolerance * gnorm0_; }

 private:
  // A warning that ends the run unless the tolerance is exactly -1.
  bool warningEndsRun(const char* text);

  function* fun_obj_;
  double eps_;
  int max_iter_;
  std::ostream* progress_;

  int n_ = 0;
  int iter_ = 0;
  int cg_iter_ = 0;
  long total_cg_iter_ = 0;
  double delta_ = 0.0;
  double squaredNorm_ = 0.0;
  double f_ = 0.0;
  double fnew_ = 0.0;
  double gnorm0_ = 0.0;
  double gnorm_ = 0.0;
  bool search_ = false;
  std::unique_ptr<double[]> s_, r_, w_new_, g_;
};

}  // namespace forest
