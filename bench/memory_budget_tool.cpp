// memory_budget_tool: prints, in bytes, the memory budget that forestGrow takes in the same
// environment (FOREST_MEMORY, or half of the memory the process may use), so that the benchmark
// scripts can set fractions of it.
#include <cinttypes>
#include <cstdio>

#include "bench/tool_exit.h"
#include "common/memory_budget.h"

using namespace forest;

int main() {
  uint64_t bytes = 0;
  exitOnError(memoryBudgetFromEnvironment(&bytes));
  std::printf("%" PRIu64 "\n", bytes);
  return 0;
}
