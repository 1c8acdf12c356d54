#include "solvers/l2r_l2_svc_fun.h"

#include <algorithm>
#include <chrono>

namespace forest {

namespace {

// Instances are handed to the threads in runs of this many, as threads come free, so that a thread
// the machine holds back (other work on the cores) delays a product by a run, not by a share of
// the whole set. Which thread works on an instance changes no result.
constexpr int kRowsPerRun = 2048;

// v . x for a dense v that covers every index of x.
inline double dotDense(const double* v, FeatureSpan x) {
  double sum = 0.0;
  for (const IndexValuePair& pair : x) sum += v[pair.index] * pair.value;
  return sum;
}

// out += a x for a dense out that covers every index of x.
inline void addDense(double a, FeatureSpan x, double* out) {
  for (const IndexValuePair& pair : x) out[pair.index] += a * pair.value;
}

}  // namespace

l2r_l2_svc_fun::l2r_l2_svc_fun(std::vector<FeatureSpan> rows, std::vector<double> signs, int n,
                               double* C, ThreadTeam* threadTeam)
    : costs_(C),
      team_(threadTeam),
      threads_(threadTeam != nullptr ? threadTeam->size() : 1),
      onTeam_(threads_ > 1),
      margins_(std::make_unique<double[]>(rows.size())),
      hessianCoefficients_(std::make_unique<double[]>(rows.size())),
      instanceCount_(static_cast<int>(rows.size())),
      variableCount_(n),
      activeList_(std::make_unique<int[]>(rows.size())),
      isActive_(rows.size(), 0),
      features_(std::move(rows)),
      y_(std::move(signs)) {
  if (threads_ > 1) allColumns_ = FeatureColumns(features_, n, *team_);
}

template <typename Coefficient>
void l2r_l2_svc_fun::addActiveSumAlone(const double* a, Coefficient coefficientOf,
                                       double* out) const {
  std::fill(out, out + variableCount_, 0.0);
  for (int k = 0; k < activeCount_; ++k) {
    const int i = activeList_[k];
    addDense(coefficientOf(i), features_[i], out);
  }
  for (int j = 0; j < variableCount_; ++j) out[j] = a[j] + 2.0 * out[j];
}

double l2r_l2_svc_fun::fun(double* w) {
  Xv(w, margins_.get());
  double value = 0.0;
  for (int j = 0; j < variableCount_; ++j) value += w[j] * w[j];
  value *= 0.5;
  for (int i = 0; i < instanceCount_; ++i) {
    margins_[i] *= y_[i];
    double d = 1.0 - margins_[i];
    if (d > 0) value += costs_[i] * d * d;
  }
  return value;
}

void l2r_l2_svc_fun::grad(double* w, double* g) {
  activeCount_ = 0;
  for (int i = 0; i < instanceCount_; ++i) {
    isActive_[i] = margins_[i] < 1;
    if (isActive_[i]) {
      margins_[i] = costs_[i] * y_[i] * (margins_[i] - 1.0);
      activeList_[activeCount_++] = i;
    }
  }
  if (threads_ > 1) activeColumns_.assignKeptRows(allColumns_, isActive_.data(), *team_);
  productsSinceGrad_ = 0;
  addActiveSum(w, margins_.get(), g);
}

void l2r_l2_svc_fun::Hv(double* s, double* Hs) {
  if (threads_ == 1) {
    productAlone(s, Hs);
    return;
  }
  if (productsSinceGrad_ >= 2) {
    onTeam_ ? productOnTeam(s, Hs) : productAlone(s, Hs);
    return;
  }
  // The first product after a grad runs on the team and the second on this thread alone, each
  // timed; the faster way takes the products and sums that follow, up to the next grad.
  using Clock = std::chrono::steady_clock;
  const bool alone = productsSinceGrad_ == 1;
  const Clock::time_point start = Clock::now();
  alone ? productAlone(s, Hs) : productOnTeam(s, Hs);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (alone) {
    onTeam_ = teamSeconds_ < seconds;
  } else {
    teamSeconds_ = seconds;
  }
  ++productsSinceGrad_;
}

void l2r_l2_svc_fun::productAlone(const double* s, double* Hs) {
  // t_a = C_a (s . x_a) and then Hs += t_a x_a while x_a is still in cache: one pass over each
  // active instance's features rather than one for the products and another for the sums.
  addActiveSumAlone(
      s, [&](int a) { return costs_[a] * dotDense(s, features_[a]); }, Hs);
}

void l2r_l2_svc_fun::productOnTeam(const double* s, double* Hs) {
  double* t = hessianCoefficients_.get();
  // The coefficient of every active instance, then the column sums that use them.
  team_->forEachRun(activeCount_, kRowsPerRun, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const int a = activeList_[k];
      t[a] = costs_[a] * dotDense(s, features_[a]);
    }
  });
  sumActiveColumns(s, t, Hs);
}

void l2r_l2_svc_fun::addActiveSum(const double* a, const double* coefficients, double* out) {
  if (!onTeam_) {
    addActiveSumAlone(
        a, [&](int i) { return coefficients[i]; }, out);
    return;
  }
  sumActiveColumns(a, coefficients, out);
}

void l2r_l2_svc_fun::sumActiveColumns(const double* a, const double* coefficients,
                                      double* out) const {
  // Each feature's sum down its column, in instance order: the one-thread sum, bit for bit.
  const int32_t* positions = activeColumns_.rowPositions();
  const double* values = activeColumns_.values();
  team_->forEachRun(variableCount_, kColumnsPerRun, [&](std::size_t first, std::size_t last) {
    for (std::size_t j = first; j < last; ++j) {
      double sum = 0.0;
      const int column = static_cast<int>(j);
      for (std::size_t e = activeColumns_.begin(column), end = activeColumns_.end(column); e < end;
           ++e) {
        sum += coefficients[positions[e]] * values[e];
      }
      out[j] = a[j] + 2.0 * sum;
    }
  });
}

void l2r_l2_svc_fun::Xv(double* v, double* out) {
  if (!onTeam_) {
    for (int i = 0; i < instanceCount_; ++i) out[i] = dotDense(v, features_[i]);
    return;
  }
  team_->forEachRun(instanceCount_, kRowsPerRun, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) out[i] = dotDense(v, features_[i]);
  });
}

void l2r_l2_svc_fun::subXv(double* v, double* out) {
  if (!onTeam_) {
    for (int k = 0; k < activeCount_; ++k) out[k] = dotDense(v, features_[activeList_[k]]);
    return;
  }
  team_->forEachRun(activeCount_, kRowsPerRun, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) out[k] = dotDense(v, features_[activeList_[k]]);
  });
}

}  // namespace forest
