// forestFit with the trust-region solver on a working set large enough for several threads: the
// models and summaries are byte for byte those of one thread, however many FOREST_THREADS allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// rows rows of 50 non-zeros among 20,000 features, labelled by a hidden linear model with some
// noise: 24,000 rows give 1.2 million non-zeros, work for five threads in each product.
std::string syntheticData(int rows) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> feature(1, 20000);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.3);
  std::vector<double> hidden(20001);
  for (double& w : hidden) w = value(random);
  std::string text;
  char number[32];
  for (int i = 0; i < rows; ++i) {
    std::vector<int> indices;
    while (indices.size() < 50) {
      const int j = feature(random);
      if (std::find(indices.begin(), indices.end(), j) == indices.end()) indices.push_back(j);
    }
    std::sort(indices.begin(), indices.end());
    std::string row;
    double margin = noise(random);
    for (int j : indices) {
      const double x = std::round(value(random) * 1000) / 1000;
      margin += hidden[j] * x;
      std::snprintf(number, sizeof number, " %d:%g", j, x);
      row += number;
    }
    text += (margin > 0 ? "1" : "-1") + row + "\n";
  }
  return text;
}

TEST(TrustRegionThreadsTest, ModelsAreTheSameForOneTwoAndAllThreads) {
  TempDir dir;
  const std::string data = dir.file("data");
  writeFile(data, syntheticData(24000));
  const ScopedEnvironmentVariable seed("FOREST_SEED", std::string("3"));
  const std::string fit = programPath("forestFit");
  const std::vector<std::vector<std::string>> options = {{"-s", "2", "-S", "1"},
                                                         {"-s", "1", "-S", "1", "-I", "3"}};
  for (const std::vector<std::string>& option : options) {
    SCOPED_TRACE(option[1]);
    std::string models[3], summaries[3];
    const std::optional<std::string> counts[3] = {std::string("1"), std::string("2"), std::nullopt};
    for (int k = 0; k < 3; ++k) {
      const ScopedEnvironmentVariable threads("FOREST_THREADS", counts[k]);
      std::vector<std::string> args = option;
      args.insert(args.end(), {data, dir.file("model")});
      const RunResult r = run(fit, args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      models[k] = readFile(dir.file("model"));
      summaries[k] = r.out.substr(r.out.find("\niter="));
    }
    for (int k = 1; k < 3; ++k) {
      EXPECT_EQ(models[k], models[0]) << k;
      EXPECT_EQ(summaries[k], summaries[0]) << k;
    }
  }
}

}  // namespace
