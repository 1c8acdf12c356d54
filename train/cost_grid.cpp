#include "train/cost_grid.h"

#include <cmath>

#include "common/number_argument.h"
#include "common/number_format.h"

namespace forest {

namespace {

// The number of costs from low to high in steps of step; REQUIRES low <= high, step > 0. A high
// that lies on a step within rounding is reached.
double costCount(double low, double high, double step) {
  return std::floor((high - low) / step * (1 + 1e-12)) + 1;
}

}  // namespace

std::vector<double> CostGrid::costs() const {
  std::vector<double> grid;
  const int count = static_cast<int>(costCount(lowExponent, highExponent, step));
  grid.reserve(count);
  // Each exponent from low by one product, so that no sum of steps drifts.
  for (int i = 0; i < count; ++i) grid.push_back(std::exp2(lowExponent + i * step));
  return grid;
}

Status parseCostGrid(const std::string& text, CostGrid* grid) {
  const std::string form =
      "the cost grid (-C) must be 1 (2^-6 ... 2^6), 0 (none) or low:high:step, "
      "the exponents of 2 from low to high in steps of step, not \"" +
      text + "\"";
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos || text.find(':', second + 1) != std::string::npos)
    return Status::error(form);
  const std::optional<double> low = parseNumber(text.substr(0, first));
  const std::optional<double> high = parseNumber(text.substr(first + 1, second - first - 1));
  const std::optional<double> step = parseNumber(text.substr(second + 1));
  if (!low || !high || !step || !std::isfinite(*low) || !std::isfinite(*high) ||
      !std::isfinite(*step))
    return Status::error(form);
  if (*low > *high)
    return Status::error("the cost grid (-C) goes up: its low exponent " + formatDouble(*low) +
                         " is above its high exponent " + formatDouble(*high));
  if (!(*step > 0))
    return Status::error("the step of the cost grid (-C) must be above 0, not " +
                         formatDouble(*step));
  if (costCount(*low, *high, *step) > kMostGridCosts) {
    return Status::error("the cost grid (-C) " + text + " holds more than " +
                         std::to_string(kMostGridCosts) + " costs");
  }
  // 2^-1074 is the smallest double above 0 and 2^1023 the largest power of 2.
  if (*low < -1074 || *high > 1023) {
    return Status::error("the exponents of the cost grid (-C) must lie from -1074 to 1023, not " +
                         text);
  }
  *grid = CostGrid{*low, *high, *step};
  return Status::ok();
}

}  // namespace forest
