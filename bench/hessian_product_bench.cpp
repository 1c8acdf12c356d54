// hessian_product_bench [benchmark flags]: one Hessian-vector product of the trust-region solver's
// objective on a working set of rows x 50 random non-zeros (100,000 features), on 1 thread and on a
// team of 2, 4, 8 and 15 threads: where a team starts to pay sets kNonZerosPerThread
// (common/thread_count.h). Run it beside a competing load too (a second copy at the same time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/sparse_vector.h"
#include "common/thread_team.h"
#include "solvers/l2r_l2_svc_fun.h"

using namespace forest;

namespace {

constexpr int kFeatures = 100000;
constexpr int kNonZerosPerRow = 50;

void hessianProduct(benchmark::State& state) {
  const int rowCount = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> feature(0, kFeatures - 1);
  std::vector<simple_sparse_vector> rows(rowCount);
  std::vector<FeatureSpan> spans;
  std::vector<double> y, C(rowCount, 1.0);
  for (int i = 0; i < rowCount; ++i) {
    std::vector<uint32_t> indices;
    for (int k = 0; k < kNonZerosPerRow; ++k) indices.push_back(feature(random));
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (uint32_t j : indices) rows[i].push_back(j, 0.1);
    spans.push_back(rows[i].span());
    y.push_back(i % 2 == 0 ? 1.0 : -1.0);
  }
  std::vector<double> w(kFeatures, 0.0), g(kFeatures), s(kFeatures, 0.01), Hs(kFeatures);
  withThreadTeam(threads, [&](ThreadTeam& team) {
    l2r_l2_svc_fun f(spans, y, kFeatures, C.data(), &team);
    f.fun(w.data());
    f.grad(w.data(), g.data());
    for (auto _ : state) {
      f.Hv(s.data(), Hs.data());
      benchmark::DoNotOptimize(Hs.data());
    }
  });
  state.counters["nonzeros"] = static_cast<double>(rowCount) * kNonZerosPerRow;
}

BENCHMARK(hessianProduct)
    ->ArgsProduct({{500, 2000, 5000, 20000, 100000}, {1, 2, 4, 8, 15}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
