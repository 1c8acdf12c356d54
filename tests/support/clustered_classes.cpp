#include "tests/support/clustered_classes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace testing_support {

namespace {

constexpr int kFeatures = 16;
constexpr int kLargestValue = 15;

// Draws from the generator's own bits only: the library's distributions may differ between
// platforms, and the files must not.
class Draws {
 public:
  explicit Draws(unsigned seed) : random_(seed) {}
  // Uniform in [0, 1).
  double uniform() { return random_() / 4294967296.0; }
  // Nearly normal, of mean 0 and deviation 1: the centred sum of 12 uniform draws.
  double normal() {
    double sum = 0;
    for (int k = 0; k < 12; ++k) sum += uniform();
    return sum - 6;
  }
  int below(int n) { return static_cast<int>(uniform() * n); }

 private:
  std::mt19937 random_;
};

void writeRows(const std::string& path, int rows, const std::vector<std::vector<double>>& centres,
               Draws* draws) {
  std::ofstream out(path);
  for (int i = 0; i < rows; ++i) {
    const int c = draws->below(static_cast<int>(centres.size()));
    out << c + 1;
    for (int j = 0; j < kFeatures; ++j) {
      const double v = std::round(centres[c][j] + 2.5 * draws->normal());
      const int value = static_cast<int>(std::clamp(v, 0.0, static_cast<double>(kLargestValue)));
      if (value != 0) out << ' ' << j + 1 << ':' << value;
    }
    out << '\n';
  }
}

}  // namespace

void writeClusteredClasses(const std::string& trainPath, int trainRows, const std::string& testPath,
                           int testRows, int classes, unsigned seed) {
  Draws draws(seed);
  std::vector<std::vector<double>> centres(classes, std::vector<double>(kFeatures));
  for (auto& centre : centres) {
    for (double& v : centre) v = 2 + 11 * draws.uniform();
  }
  writeRows(trainPath, trainRows, centres, &draws);
  writeRows(testPath, testRows, centres, &draws);
}

}  // namespace testing_support
