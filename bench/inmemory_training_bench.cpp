// inmemory_training_bench data_file [benchmark flags]: forestFit -s 2 (no relaxation) on one data
// file, with reading and solving timed apart. Each solver run starts from a zero model (class 1,
// tolerance 0.1, the default alpha table) and reports its passes and support vectors.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>

#include "bench/tool_exit.h"
#include "model/linear_svm.h"
#include "train/inner_solver.h"
#include "train/param.h"
#include "train/training_data.h"

using namespace forest;

namespace {

std::string dataFile;

void readWholeFile(benchmark::State& state) {
  for (auto _ : state) {
    TrainingData data;
    exitOnError(data.read(dataFile));
    benchmark::DoNotOptimize(data.dimension());
  }
}

void solveWithoutRelaxation(benchmark::State& state, Solver solverChoice) {
  TrainingData data;
  exitOnError(data.read(dataFile));
  Param param;
  param.method = Method::kNoRelaxation;
  param.solver = solverChoice;
  for (auto _ : state) {
    RandomGenerator random;
    InnerSolver solver;
    const TrainingStreams streams{std::cout, std::cerr};
    buildInnerSolver(param, random, nullptr, streams, &solver);
    LinearSVM model(data.dimension(), param.memory, param.label);
    std::deque<Instance*> workingSet(data.instances().begin(), data.instances().end());
    solver.objective->setModel(&model);
    solver.optimizer->setData(&workingSet);
    state.counters["passes"] = solver.optimizer->optimize();
    state.counters["SV"] = model.alphaSize();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) fatal("Usage: inmemory_training_bench data_file [benchmark flags]");
  dataFile = argv[1];
  benchmark::RegisterBenchmark("read", readWholeFile)->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("solve/S0", solveWithoutRelaxation, Solver::kHingeDualCD)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("solve/S2", solveWithoutRelaxation, Solver::kSquaredHingeDualCD)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
