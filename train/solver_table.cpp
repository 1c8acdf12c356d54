/*
 * Keeps one static row per solver, built on the first call, and hands out references and pointers
 * into that table instead of copies.
 */
#include "train/solver_table.h"

namespace forest {

const std::vector<SolverEntry>& solverTable() {
  static const std::vector<SolverEntry> table = {
      {Solver::kHingeDualCD, "L1-Loss Dual Coordinate Descent", Loss::kHinge,
       InnerOptimizer::kDualCoordinateDescent, RelevantListKind::kRotatingWindow, 0.1, true},
      {Solver::kSquaredHingeTrustRegion, "L2-Loss Primal Trust-Region Newton-CG Method",
       Loss::kSquaredHinge, InnerOptimizer::kTrustRegion, RelevantListKind::kWholeList, 0.001,
       false},
      {Solver::kSquaredHingeDualCD, "L2-Loss Dual Coordinate Descent", Loss::kSquaredHinge,
       InnerOptimizer::kDualCoordinateDescent, RelevantListKind::kRotatingWindow, 0.1, true},
  };
  return table;
}

// Indexes by the enumerator's value, so the rows must stand in the order of those values, from 0
// without a gap. findSolver compares instead and takes any number.
const SolverEntry& solverEntry(Solver solver) { return solverTable()[static_cast<int>(solver)]; }

const SolverEntry* findSolver(int number) {
  for (const SolverEntry& entry : solverTable()) {
    if (static_cast<int>(entry.solver) == number) return &entry;
  }
  return nullptr;
}

}  // namespace forest
