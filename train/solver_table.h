#pragma once

#include <string>
#include <vector>

#include "train/param.h"

namespace forest {

// The inner solvers of -S, one row each: what every part of training needs to know of a solver is
// read from its row, and a solver is added by adding a row.

// The loss a solver minimises; either is truncated at 1 + -T by the relaxation.
enum class Loss { kHinge, kSquaredHinge };

// How a solver optimises.
enum class InnerOptimizer { kDualCoordinateDescent, kTrustRegion };

// What a traversal of the relevant list hands the solver when training from an index.
enum class RelevantListKind {
  kRotatingWindow,  // the next share of the list, resuming where the last one stopped
  kWholeList,       // the whole list, for a solver that trains on everything it remembers
};

struct SolverEntry {
  Solver solver;
  std::string name;  // as the usage text lists it
  Loss loss;
  InnerOptimizer optimizer;
  RelevantListKind relevantList;
  double defaultTolerance;     // -e when it is not given
  bool reportsSupportVectors;  // the summary's #SV= line: a dual solver has dual variables
};

// Every solver, in the order of their -S numbers.
const std::vector<SolverEntry>& solverTable();

// The row of solver.
const SolverEntry& solverEntry(Solver solver);

// The solver of -S number, or nothing when there is none.
const SolverEntry* findSolver(int number);

}  // namespace forest
