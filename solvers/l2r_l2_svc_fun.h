#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "common/instance.h"
#include "solvers/tron.h"

// The primal L2-regularised squared-hinge objective over a working set, for the trust-region engine:
//   f(w) = 0.5 |w|^2 + sum_i C_i max(0, 1 - y_i w.x_i)^2
//   g(w) = w + 2 sum_{i in A} C_i y_i (y_i w.x_i - 1) x_i
//   H(w) s = s + 2 sum_{i in A} C_i (s.x_i) x_i,   A = { i : y_i w.x_i < 1 } (the active instances)
// fun keeps the margins so that grad and every Hv of one iteration touch only the active instances.
class l2r_l2_svc_fun : public function {
 public:
  // Borrows data and C (one cost per instance, in deque order). n is the dimension of w; every
  // feature index of the data must be below n. Instance i is positive when its label is classId.
  l2r_l2_svc_fun(std::deque<Instance*>* data, int n, double* C, int classId);
  l2r_l2_svc_fun(const l2r_l2_svc_fun&) = delete;
  l2r_l2_svc_fun& operator=(const l2r_l2_svc_fun&) = delete;

  double fun(double* w) override;
  // Uses the margins of the preceding fun(w); fixes the active list for the following Hv calls.
  void grad(double* w, double* g) override;
  void Hv(double* s, double* Hs) override;
  int get_nr_variable() override { return variableCount; }

  // out_i = v . x_i for every instance.
  void Xv(double* v, double* out);
  // out_k = v . x_a for the k-th active instance a.
  void subXv(double* v, double* out);
  // out = sum_k v_k x_{a_k} over the active instances (out's n entries are overwritten).
  void subXTv(double* v, double* out);

  // The instances with margin below 1 at the last grad.
  int getActiveCount() const { return activeCount; }

 private:
  int classId;
  double* costs;
  // After fun: m_i = y_i w.x_i; grad then overwrites its front with the active coefficients.
  std::unique_ptr<double[]> margins;
  int instanceCount;
  int variableCount;
  std::unique_ptr<int[]> activeList;
  int activeCount = 0;
  // The features and signs of the instances, in deque order, taken once at construction.
  std::vector<const simple_sparse_vector*> features;
  std::vector<double> y;
};
