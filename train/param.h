#pragma once

#include <optional>
#include <string>

#include "common/data_loader.h"

namespace forest {

// The trainer's parameter record, filled from the command line.
struct Param {
  int method = 0;  // -s: 0 indexed, 1 CCCP relaxation, 2 no relaxation
  int solver = 0;  // -S: 0 hinge dual CD, 1 squared hinge trust region, 2 squared hinge dual CD
  int label = 1;   // -l: the trained class
  bool all_classes =
      false;              // -l all: one model per class of the training data, each against the rest
  int select_num = 1000;  // -n
  double ratio = 0.1;     // -r
  double stop_ratio = 0.01;              // -R
  double truncation = 1.0;               // -T: losses are truncated at 1 + truncation
  int memory = 10000000;                 // -m: cache capacity (instances) and alpha table buckets
  int inner_max_iter = 1000;             // -i
  int outer_max_iter = 1000;             // -I
  double epsilon = 0.1;                  // -e (0.001 when solver is 1)
  double cost = 1.0;                     // -c
  int boot_size = 10000;                 // -b
  std::string model_file;                // second positional argument, or derived
  std::string training_file;             // first positional argument
  double weight = 1.0;                   // -w
  bool imbalanced = false;               // -U
  std::optional<double> trace_interval;  // -t: seconds between model snapshots; none: no trace
  double bias = -1.0;        // -B: value of the constant feature every instance gets; <= 0: none
  bool quiet = false;        // -q: only errors and the summary are written
  int folds = 0;             // -v: cross-validation folds; 0: train and save a model
  bool cost_search = false;  // -C: cross-validate every cost of the grid instead of -c
  int checks = 3;            // -V: whole-data checks before indexed training ends; 0: none
  int threads = 1;           // FOREST_THREADS: threads of the parallel solvers
  LineLimit line_limit;      // FOREST_LINE_LIMIT: the longest line of the training file
};

}  // namespace forest
