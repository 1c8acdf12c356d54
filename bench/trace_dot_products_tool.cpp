// trace_dot_products_tool: the arithmetic floor of scoring a trace. Loads the model files and the
// whole data file into memory, then times only the decision values of every model on every
// instance, chunk by chunk as the trace scorer computes them. Prints that time in seconds.
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/tool_exit.h"
#include "common/data_loader.h"
#include "model/linear_svm.h"

using namespace forest;

int main(int argc, char** argv) {
  if (argc < 3) fatal("Usage: trace_dot_products_tool data_file model_file...");
  std::vector<std::unique_ptr<LinearSVM>> models;
  for (int i = 2; i < argc; ++i) {
    models.push_back(std::make_unique<LinearSVM>(1000));
    exitOnError(models.back()->load(argv[i]));
  }
  DataLoader loader(argv[1]);
  std::vector<Instance*> data;
  exitOnError(loader.readData(INT_MAX, &data));

  constexpr std::size_t kChunk = 1000;
  std::vector<double> values(kChunk);
  double checksum = 0.0;
  auto start = std::chrono::steady_clock::now();
  for (std::size_t first = 0; first < data.size(); first += kChunk) {
    std::size_t end = std::min(data.size(), first + kChunk);
    for (auto& model : models) {
      for (std::size_t i = first; i < end; ++i) values[i - first] = model->predict(data[i]);
      checksum += values[0];
    }
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("dot products: %zu models x %zu instances in %.3f s (checksum %g)\n", models.size(),
              data.size(), elapsed.count(), checksum);
  for (Instance* x : data) delete x;
  return 0;
}
