#pragma once

#include <optional>
#include <string>

#include "common/data_loader.h"
#include "solvers/class_weights.h"
#include "train/cost_grid.h"

namespace forest {

// -s: how training reads its data and relaxes the loss (train/method_table.h holds what each does).
enum class Method {
  kIndexed = 0,       // from an index directory, with the ramp-loss relaxation
  kCCCP = 1,          // from a data file in memory, with the ramp-loss relaxation (CCCP)
  kNoRelaxation = 2,  // from a data file in memory, the plain loss
};

// -S: the loss and the inner optimizer (train/solver_table.h holds what each is).
enum class Solver {
  kHingeDualCD = 0,              // hinge loss, dual coordinate descent
  kSquaredHingeTrustRegion = 1,  // squared hinge loss, primal trust-region Newton
  kSquaredHingeDualCD = 2,       // squared hinge loss, dual coordinate descent
};

// The trainer's parameter record, filled from the command line.
struct Param {
  Method method = Method::kIndexed;      // -s
  Solver solver = Solver::kHingeDualCD;  // -S
  int label = 1;                         // -l: the trained class
  bool all_classes =
      false;              // -l all: one model per class of the training data, each against the rest
  int select_num = 1000;  // -n
  double ratio = 0.1;     // -r
  double stop_ratio = 0.01;              // -R
  double truncation = 1.0;               // -T: losses are truncated at 1 + truncation
  int memory = 10000000;                 // -m: cache capacity (instances) and alpha table buckets
  int inner_max_iter = 1000;             // -i
  int outer_max_iter = 1000;             // -I
  double epsilon = 0.1;                  // -e (default: the solver's, train/solver_table.h)
  double cost = 1.0;                     // -c
  int boot_size = 10000;                 // -b
  std::string model_file;                // second positional argument, or derived
  std::string training_file;             // first positional argument
  double weight = 1.0;                   // -w
  bool imbalanced = false;               // -U
  std::optional<double> trace_interval;  // -t: seconds between model snapshots; none: no trace
  double bias = -1.0;          // -B: value of the constant feature every instance gets; <= 0: none
  bool quiet = false;          // -q: only errors and the summary are written
  int folds = 0;               // -v: cross-validation folds; 0: train and save a model
  bool cost_search = false;    // -C: cross-validate every cost of the grid instead of -c
  CostGrid cost_grid;          // -C low:high:step: the grid (default 2^-6 ... 2^6)
  ClassWeights class_weights;  // -W label:weight,...: each class's weight (default 1)
  bool balanced_class_weights = false;  // -W balanced: n / (k n_j) on the data each model trains on
  int checks = 3;        // -V: whole-data checks before indexed training ends; 0: none
  int threads = 1;       // FOREST_THREADS: threads of the parallel solvers
  LineLimit line_limit;  // FOREST_LINE_LIMIT: the longest line of the training file
};

}  // namespace forest
