// linear_svm_memory_tool: constructs a LinearSVM and prints the resident memory it added.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench/tool_exit.h"
#include "model/linear_svm.h"

using namespace forest;

namespace {

// Resident set size of this process in bytes.
long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  // The first two fields of statm are total and resident size, both in pages, so the first is read
  // only to reach the second; 300 pages of 4096 bytes give 1228800.
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fatal("Usage: linear_svm_memory_tool dimension alpha_capacity");
  const int dimension = std::atoi(argv[1]);
  const int capacity = std::atoi(argv[2]);
  const long before = residentBytes();
  const auto start = std::chrono::steady_clock::now();
  LinearSVM model(dimension, capacity, 1);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Taken after the clock stops, so reading /proc is not timed, and while the model is alive.
  // Pages allocated but never touched do not count.
  const long after = residentBytes();
  // MB here means 1e6 bytes.
  std::printf("dimension %d capacity %d: %.2f MB extra resident memory, %.6f s\n",
              model.dimension(), model.alphaCap(), (after - before) / 1e6, seconds);
  return 0;
}
