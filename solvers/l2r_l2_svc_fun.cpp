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
    : costs(C),
      team(threadTeam),
      threads(threadTeam != nullptr ? threadTeam->size() : 1),
      onTeam(threads > 1),
      margins(std::make_unique<double[]>(rows.size())),
      hessianCoefficients(std::make_unique<double[]>(rows.size())),
      instanceCount(static_cast<int>(rows.size())),
      variableCount(n),
      activeList(std::make_unique<int[]>(rows.size())),
      isActive(rows.size(), 0),
      features(std::move(rows)),
      y(std::move(signs)) {
  if (threads > 1) allColumns = FeatureColumns(features, n, *team);
}

double l2r_l2_svc_fun::fun(double* w) {
  Xv(w, margins.get());
  double value = 0.0;
  for (int j = 0; j < variableCount; ++j) value += w[j] * w[j];
  value *= 0.5;
  for (int i = 0; i < instanceCount; ++i) {
    margins[i] *= y[i];
    double d = 1.0 - margins[i];
    if (d > 0) value += costs[i] * d * d;
  }
  return value;
}

void l2r_l2_svc_fun::grad(double* w, double* g) {
  activeCount = 0;
  for (int i = 0; i < instanceCount; ++i) {
    isActive[i] = margins[i] < 1;
    if (isActive[i]) {
      margins[i] = costs[i] * y[i] * (margins[i] - 1.0);
      activeList[activeCount++] = i;
    }
  }
  if (threads > 1) activeColumns.assignKeptRows(allColumns, isActive.data(), *team);
  productsSinceGrad = 0;
  addActiveSum(w, margins.get(), g);
}

void l2r_l2_svc_fun::Hv(double* s, double* Hs) {
  if (threads == 1) {
    productAlone(s, Hs);
    return;
  }
  if (productsSinceGrad >= 2) {
    onTeam ? productOnTeam(s, Hs) : productAlone(s, Hs);
    return;
  }
  // The first product after a grad runs on the team and the second on this thread alone, each
  // timed; the faster way takes the products and sums that follow, up to the next grad.
  using Clock = std::chrono::steady_clock;
  const bool alone = productsSinceGrad == 1;
  const Clock::time_point start = Clock::now();
  alone ? productAlone(s, Hs) : productOnTeam(s, Hs);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (alone) {
    onTeam = teamSeconds < seconds;
  } else {
    teamSeconds = seconds;
  }
  ++productsSinceGrad;
}

void l2r_l2_svc_fun::productAlone(const double* s, double* Hs) {
  // t_a = C_a (s . x_a) and then Hs += t_a x_a while x_a is still in cache: one pass per active
  // instance (a quarter less time than two passes on large sets).
  std::fill(Hs, Hs + variableCount, 0.0);
  for (int k = 0; k < activeCount; ++k) {
    const int a = activeList[k];
    addDense(costs[a] * dotDense(s, features[a]), features[a], Hs);
  }
  for (int j = 0; j < variableCount; ++j) Hs[j] = s[j] + 2.0 * Hs[j];
}

void l2r_l2_svc_fun::productOnTeam(const double* s, double* Hs) {
  double* t = hessianCoefficients.get();
  // The coefficient of every active instance, then the column sums that use them.
  team->forEachRun(activeCount, kRowsPerRun, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const int a = activeList[k];
      t[a] = costs[a] * dotDense(s, features[a]);
    }
  });
  sumActiveColumns(s, t, Hs);
}

void l2r_l2_svc_fun::addActiveSum(const double* a, const double* coefficients, double* out) {
  if (!onTeam) {
    std::fill(out, out + variableCount, 0.0);
    for (int k = 0; k < activeCount; ++k)
      addDense(coefficients[activeList[k]], features[activeList[k]], out);
    for (int j = 0; j < variableCount; ++j) out[j] = a[j] + 2.0 * out[j];
    return;
  }
  sumActiveColumns(a, coefficients, out);
}

void l2r_l2_svc_fun::sumActiveColumns(const double* a, const double* coefficients,
                                      double* out) const {
  // Each feature's sum down its column, in instance order: the one-thread sum, bit for bit.
  const int32_t* positions = activeColumns.rowPositions();
  const double* values = activeColumns.values();
  team->forEachRun(variableCount, kColumnsPerRun, [&](std::size_t first, std::size_t last) {
    for (std::size_t j = first; j < last; ++j) {
      double sum = 0.0;
      const int column = static_cast<int>(j);
      for (std::size_t e = activeColumns.begin(column), end = activeColumns.end(column); e < end;
           ++e) {
        sum += coefficients[positions[e]] * values[e];
      }
      out[j] = a[j] + 2.0 * sum;
    }
  });
}

void l2r_l2_svc_fun::Xv(double* v, double* out) {
  if (!onTeam) {
    for (int i = 0; i < instanceCount; ++i) out[i] = dotDense(v, features[i]);
    return;
  }
  team->forEachRun(instanceCount, kRowsPerRun, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) out[i] = dotDense(v, features[i]);
  });
}

void l2r_l2_svc_fun::subXv(double* v, double* out) {
  if (!onTeam) {
    for (int k = 0; k < activeCount; ++k) out[k] = dotDense(v, features[activeList[k]]);
    return;
  }
  team->forEachRun(activeCount, kRowsPerRun, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) out[k] = dotDense(v, features[activeList[k]]);
  });
}

}  // namespace forest
