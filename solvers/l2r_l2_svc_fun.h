#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "common/instance.h"
#include "common/thread_team.h"
#include "solvers/feature_columns.h"
#include "solvers/tron.h"

namespace forest {

// The primal L2-regularised squared-hinge objective over a working set, for the trust-region
// engine:
//   f(w) = 0.5 |w|^2 + sum_i C_i max(0, 1 - y_i w.x_i)^2
//   g(w) = w + 2 sum_{i in A} C_i y_i (y_i w.x_i - 1) x_i
//   H(w) s = s + 2 sum_{i in A} C_i (s.x_i) x_i,   A = { i : y_i w.x_i < 1 } (the active instances)
// fun keeps the margins so that grad and every Hv of one iteration touch only the active instances.
//
// The products may run on the threads of a team, and their results do not depend on how many: the
// products with each instance (w.x_i, s.x_i) are independent, and on more than one thread the sums
// over instances (g and Hs) are taken feature by feature down the columns of the active instances,
// each in instance order, so every entry is summed exactly as the one-thread pass over the
// instances sums it. That pass stays for one thread: it needs no column copy of the data (12 bytes
// per non-zero) and is faster alone, and it takes over from the team while the team is slower. The
// scalar sum of fun stays on one thread, in instance order.
class l2r_l2_svc_fun : public function {
 public:
  // Works on the instances' features rows (whose storage it borrows) and their signs (+1 or -1),
  // and borrows C (one cost per instance, in row order). n is the dimension of w; every feature
  // index of the rows must be below n. The products run on the threads of team (borrowed; null: the
  // calling thread alone).
  l2r_l2_svc_fun(std::vector<FeatureSpan> rows, std::vector<double> signs, int n, double* C,
                 ThreadTeam* team = nullptr);
  l2r_l2_svc_fun(const l2r_l2_svc_fun&) = delete;
  l2r_l2_svc_fun& operator=(const l2r_l2_svc_fun&) = delete;

  double fun(double* w) override;
  // Uses the margins of the preceding fun(w); fixes the active instances for the following Hv
  // calls.
  void grad(double* w, double* g) override;
  void Hv(double* s, double* Hs) override;
  int get_nr_variable() override { return variableCount_; }

  // out_i = v . x_i for every instance.
  void Xv(double* v, double* out);
  // out_k = v . x_a for the k-th active instance a.
  void subXv(double* v, double* out);

  // The instances with margin below 1 at the last grad.
  int getActiveCount() const { return activeCount_; }

 private:
  // out_j = a_j + 2 sum_{i in A} coefficients_i x_ij for every feature j.
  void addActiveSum(const double* a, const double* coefficients, double* out);
  // The same on this thread alone, coefficientOf(i) giving the coefficient of active instance i:
  // one pass over each active instance's features.
  template <typename Coefficient>
  void addActiveSumAlone(const double* a, Coefficient coefficientOf, double* out) const;
  // The same down the columns of the active instances, the features shared among the team.
  void sumActiveColumns(const double* a, const double* coefficients, double* out) const;
  // Hs = H s by the pass over the active instances on this thread, or down the columns on the team.
  void productAlone(const double* s, double* Hs);
  void productOnTeam(const double* s, double* Hs);

  double* costs_;
  ThreadTeam* team_;
  int threads_;
  // Whether the products and sums run on the team: on a busy machine its threads may be held back
  // so long that this thread alone is faster, so the two ways are timed against each other after
  // every grad (see Hv). Either way gives the same results.
  bool onTeam_;
  int productsSinceGrad_ = 0;
  double teamSeconds_ = 0.0;
  // After fun: m_i = y_i w.x_i; grad then turns the entries of the active instances into their
  // coefficients C_i y_i (m_i - 1).
  std::unique_ptr<double[]> margins_;
  // C_i (s.x_i) of the active instances during an Hv on more than one thread.
  std::unique_ptr<double[]> hessianCoefficients_;
  int instanceCount_;
  int variableCount_;
  std::unique_ptr<int[]> activeList_;
  // 1 for the active instances, by instance position.
  std::vector<uint8_t> isActive_;
  int activeCount_ = 0;
  // The features and signs of the instances.
  std::vector<FeatureSpan> features_;
  std::vector<double> y_;
  // On more than one thread: the working set by feature, and the active instances' part of it
  // (fixed by grad).
  FeatureColumns allColumns_;
  FeatureColumns activeColumns_;
};

}  // namespace forest
