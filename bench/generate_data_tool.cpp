// generate_data_tool: writes seeded synthetic data files whose labels come from a hidden linear
// model, so that the data is learnable. See bench/README.md for the options.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/tool_exit.h"
#include "common/number_format.h"
#include "common/sparse_vector.h"
#include "model/linear_svm.h"

using namespace forest;

namespace {

struct Options {
  long instances = 10000;
  long testInstances = 0;
  int features = 1000;
  int nonZeros = 20;
  double labelNoise = 0.0;
  double positiveFraction = 0.5;
  double zipfExponent = 0.0;  // 0: indices drawn uniformly
  int hashing = 0;            // 0: indices as drawn; 1: hashed; 2: hashed, then renumbered densely
  unsigned long seed = 1;
  std::string output;
  std::string testOutput;
  std::string modelOutput;
};

const char* const kUsage =
    "Usage: generate_data_tool -o output [-n instances] [-d features] [-k non-zeros per row]\n"
    "       [-p label noise] [-b positive fraction] [-z zipf exponent] [-s seed]\n"
    "       [-t test_output -m test_instances] [-w hidden_model_output] [-H hashing]";

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) fatal(kUsage);
    const char* value = argv[i + 1];
    if (flag == "-o")
      o.output = value;
    else if (flag == "-n")
      o.instances = std::atol(value);
    else if (flag == "-d")
      o.features = std::atoi(value);
    else if (flag == "-k")
      o.nonZeros = std::atoi(value);
    else if (flag == "-p")
      o.labelNoise = std::atof(value);
    else if (flag == "-b")
      o.positiveFraction = std::atof(value);
    else if (flag == "-z")
      o.zipfExponent = std::atof(value);
    else if (flag == "-s")
      o.seed = std::strtoul(value, nullptr, 10);
    else if (flag == "-t")
      o.testOutput = value;
    else if (flag == "-m")
      o.testInstances = std::atol(value);
    else if (flag == "-w")
      o.modelOutput = value;
    else if (flag == "-H")
      o.hashing = std::atoi(value);
    else
      fatal(kUsage);
  }
  if (o.output.empty() || o.features < 1 || o.nonZeros < 0 || o.instances < 0 ||
      o.positiveFraction <= 0 || o.positiveFraction >= 1 || o.labelNoise < 0 || o.labelNoise > 1 ||
      o.zipfExponent < 0 || (o.testInstances > 0 && o.testOutput.empty()) || o.hashing < 0 ||
      o.hashing > 2 || (o.hashing > 0 && !o.modelOutput.empty())) {
    fatal(kUsage);
  }
  o.nonZeros = std::min(o.nonZeros, o.features);
  return o;
}

// The threshold t with P(N(0, sigma^2) > t) = fraction, by bisection.
double upperQuantile(double sigma, double fraction) {
  double low = -10;
  double high = 10;
  for (int step = 0; step < 100; ++step) {
    const double mid = (low + high) / 2;
    if (0.5 * std::erfc(mid / std::sqrt(2.0)) > fraction)
      low = mid;
    else
      high = mid;
  }
  return sigma * (low + high) / 2;
}

// The largest index a data file may hold.
constexpr uint64_t kLargestIndex = 2147483646;

// Feature f hashed uniformly into [1, kLargestIndex], as hashed features of click logs or text are;
// distinct features may collide.
uint32_t hashedIndex(int f) {
  uint64_t z = static_cast<uint64_t>(f) + 0x9e3779b97f4a7c15ULL;  // splitmix64
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<uint32_t>(z % kLargestIndex + 1);
}

class Generator {
 public:
  explicit Generator(const Options& o) : options_(o), random_(o.seed), hidden_(o.features + 1) {
    if (o.hashing > 0) {
      // -H 2 numbers the hashed indices of all d features densely from 1, in their order, so
      // that both files hold the same rows.
      outputIndex_.resize(o.features + 1);
      for (int f = 1; f <= o.features; ++f) outputIndex_[f] = hashedIndex(f);
      if (o.hashing == 2) {
        std::vector<uint32_t> sorted(outputIndex_.begin() + 1, outputIndex_.end());
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (int f = 1; f <= o.features; ++f) {
          outputIndex_[f] = static_cast<uint32_t>(
              std::lower_bound(sorted.begin(), sorted.end(), outputIndex_[f]) - sorted.begin() + 1);
        }
      }
    }
    std::normal_distribution<double> normal;
    for (double& w : hidden_) w = normal(random_);
    hidden_[0] = 0;  // indices start at 1, as in the shared data sets
    if (textLike()) {
      // Feature f (from 1) is drawn with probability proportional to f^-exponent: a few features
      // are common, most are rare, as words are. Values are those of a binary bag of words with
      // the row L2-normalised: 1/sqrt(k) each, so the margin has variance 1.
      zipfCumulative_.resize(o.features);
      double sum = 0;
      for (int f = 0; f < o.features; ++f)
        zipfCumulative_[f] = sum += std::pow(f + 1.0, -o.zipfExponent);
      for (double& c : zipfCumulative_) c /= sum;
      threshold_ = sampledUpperQuantile(o.positiveFraction);
    } else {
      // Values are uniform on [-1, 1] (variance 1/3), weights standard normal.
      threshold_ = upperQuantile(std::sqrt(o.nonZeros / 3.0), o.positiveFraction);
    }
  }

  void writeFile(const std::string& path, long rows) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) fatal("cannot create " + path);
    std::string text;
    for (long r = 0; r < rows; ++r) {
      appendRow(&text);
      if (text.size() > (1u << 20)) flush(out, &text, path);
    }
    flush(out, &text, path);
    if (std::fclose(out) != 0) fatal("cannot write " + path);
  }

  void writeHiddenModel(const std::string& path) {
    LinearSVM model(options_.features + 1, 1, 1);
    for (int i = 0; i <= options_.features; ++i) model.weights().setWeight(i, hidden_[i]);
    exitOnError(model.save(path));
  }

 private:
  void appendRow(std::string* text) {
    drawIndices();
    std::uniform_real_distribution<double> uniform(-1, 1);
    double margin = 0;
    row_.clear();
    const double textValue =
        std::round(1e6 / std::sqrt(static_cast<double>(indices_.size()))) / 1e6;
    features_.clear();
    for (int index : indices_) {
      // Six significant digits, as data files are usually written.
      const double value = textLike() ? textValue : std::round(uniform(random_) * 1e6) / 1e6;
      margin += hidden_[index] * value;
      features_.push_back(
          {outputIndex_.empty() ? static_cast<uint32_t>(index) : outputIndex_[index], value});
    }
    if (!outputIndex_.empty()) {
      // Hashed indices come in another order, and features that collide add up.
      std::sort(features_.begin(), features_.end(),
                [](const IndexValuePair& a, const IndexValuePair& b) { return a.index < b.index; });
      std::size_t kept = 0;
      for (const IndexValuePair& p : features_) {
        if (kept > 0 && features_[kept - 1].index == p.index)
          features_[kept - 1].value += p.value;
        else
          features_[kept++] = p;
      }
      features_.resize(kept);
    }
    for (const IndexValuePair& p : features_) {
      row_ += ' ';
      row_ += std::to_string(p.index);
      row_ += ':';
      appendDouble(row_, p.value);
    }
    bool positive = margin > threshold_;
    if (std::bernoulli_distribution(options_.labelNoise)(random_)) positive = !positive;
    *text += positive ? "1" : "-1";
    *text += row_;
    *text += '\n';
  }

  bool textLike() const { return options_.zipfExponent > 0; }

  // The common features lie in most rows, so margins are correlated and not centred: the threshold
  // is the quantile of 20000 sampled margins, drawn from a copy of the generator so that the data
  // stream stays the same.
  double sampledUpperQuantile(double fraction) {
    const std::mt19937_64 saved = random_;
    std::vector<double> margins;
    for (int r = 0; r < 20000; ++r) {
      drawIndices();
      double margin = 0;
      for (int index : indices_) margin += hidden_[index];
      margins.push_back(margin);
    }
    random_ = saved;
    std::sort(margins.begin(), margins.end());
    return margins[static_cast<std::size_t>((1 - fraction) * (margins.size() - 1))] /
           std::sqrt(static_cast<double>(options_.nonZeros));
  }

  // A feature in [1, features]: uniform, or by the Zipf law of -z.
  int drawIndex() {
    if (!textLike()) return std::uniform_int_distribution<int>(1, options_.features)(random_);
    const double u = std::uniform_real_distribution<double>(0, 1)(random_);
    const auto at = std::lower_bound(zipfCumulative_.begin(), zipfCumulative_.end(), u);
    return static_cast<int>(
               std::min<std::ptrdiff_t>(at - zipfCumulative_.begin(), options_.features - 1)) +
           1;
  }

  // nonZeros distinct indices in [1, features], ascending.
  void drawIndices() {
    indices_.clear();
    while (static_cast<int>(indices_.size()) < options_.nonZeros) {
      while (static_cast<int>(indices_.size()) < options_.nonZeros) indices_.push_back(drawIndex());
      std::sort(indices_.begin(), indices_.end());
      indices_.erase(std::unique(indices_.begin(), indices_.end()), indices_.end());
    }
  }

  static void flush(std::FILE* out, std::string* text, const std::string& path) {
    if (std::fwrite(text->data(), 1, text->size(), out) != text->size())
      fatal("cannot write " + path);
    text->clear();
  }

  Options options_;
  std::mt19937_64 random_;
  std::vector<double> hidden_;
  double threshold_ = 0;
  std::vector<double> zipfCumulative_;  // P(feature <= f + 1), for -z
  std::vector<int> indices_;
  std::vector<uint32_t> outputIndex_;  // of each feature, for -H; empty without
  std::vector<IndexValuePair> features_;
  std::string row_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  Generator generator(options);
  generator.writeFile(options.output, options.instances);
  if (options.testInstances > 0) generator.writeFile(options.testOutput, options.testInstances);
  if (!options.modelOutput.empty()) generator.writeHiddenModel(options.modelOutput);
  return 0;
}
