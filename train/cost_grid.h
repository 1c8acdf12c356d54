#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace forest {

// The costs forestFit -C cross-validates: 2^e for e = low, low + step, ..., up to high (included
// where the steps reach it).
struct CostGrid {
  double lowExponent = -6;
  double highExponent = 6;
  double step = 1;

  // The costs, ascending.
  std::vector<double> costs() const;
};

// The most costs one grid may hold.
constexpr int kMostGridCosts = 1000;

// Reads -C's value "low:high:step" (three numbers, low <= high, step > 0, at most kMostGridCosts
// costs, each a finite double above 0) into *grid. Otherwise the error says what is wrong and
// *grid is left as it was.
Status parseCostGrid(const std::string& text, CostGrid* grid);

}  // namespace forest
