// Hashed feature spaces end to end: data whose indices lie near 2^31 trains in memory (-s 2) and
// from its index (-s 0) in a process of little address space, and gives the very model of the same
// data with its indices renumbered densely, written with the original indices.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "index/feature_map_file.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kFeatures = 300;

// The same rows twice: with feature f (from 0) at a hashed index near 2^31, and at f + 1.
struct Twins {
  std::vector<uint32_t> hashed;  // ascending, so the renumbering keeps the order of the features
  std::string hashedText;
  std::string denseText;
};

// rows rows of 8 features each, labelled by a hidden linear model; seed picks the rows.
Twins makeTwins(int rows, unsigned seed) {
  Twins twins;
  for (int f = 0; f < kFeatures; ++f) twins.hashed.push_back(2147483646u - 7919u * (kFeatures - f));
  std::mt19937 random(seed);
  std::mt19937 model(7);  // the same hidden model for every file
  std::normal_distribution<double> normal;
  std::vector<double> hidden(kFeatures);
  for (double& w : hidden) w = normal(model);
  std::uniform_int_distribution<int> feature(0, kFeatures - 1);
  std::uniform_int_distribution<int> value(-1000, 1000);
  for (int r = 0; r < rows; ++r) {
    std::map<int, double> row;
    while (row.size() < 8) row[feature(random)] = value(random) / 1000.0;
    double margin = 0;
    std::ostringstream hashedLine;
    std::ostringstream denseLine;
    for (const auto& [f, v] : row) {
      margin += hidden[f] * v;
      hashedLine << ' ' << twins.hashed[f] << ':' << v;
      denseLine << ' ' << f + 1 << ':' << v;
    }
    const std::string label = margin > 0 ? "1" : "-1";
    twins.hashedText += label + hashedLine.str() + "\n";
    twins.denseText += label + denseLine.str() + "\n";
  }
  return twins;
}

// A dense model file's text with every index f + 1 written as hashed[f] instead, and the dimension
// the hashed data has: what the model of the hashed data must be.
std::string withHashedIndices(const std::string& denseModel, const Twins& twins) {
  std::istringstream in(denseModel);
  std::string classLine;
  std::string dimension;
  std::string weights;
  std::getline(in, classLine);
  std::getline(in, dimension);
  std::getline(in, weights);
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream pairs(weights);
  std::string pair;
  std::string mapped;
  const uint32_t hashedDimension = twins.hashed.back() + 1;
  while (pairs >> pair) {
    const std::size_t colon = pair.find(':');
    const int index = std::stoi(pair.substr(0, colon));
    // The bias feature follows the data's features in both.
    const uint32_t original =
        index <= kFeatures ? twins.hashed[index - 1] : hashedDimension + (index - kFeatures - 1);
    mapped += std::to_string(original) + pair.substr(colon) + " ";
  }
  const int extra = std::stoi(dimension) - (kFeatures + 1);
  return classLine + "\n" + std::to_string(hashedDimension + extra) + "\n" + mapped + "\n" + rest;
}

class HashedFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    twins_ = makeTwins(2000, 1);
    writeFile(dir_.file("hashed.train"), twins_.hashedText);
    writeFile(dir_.file("dense.train"), twins_.denseText);
    const Twins test = makeTwins(500, 2);
    writeFile(dir_.file("hashed.test"), test.hashedText);
    writeFile(dir_.file("dense.test"), test.denseText);
  }

  // forestFit with args under an address-space limit of 300 MB (16 GB would be needed for weights
  // over every index below the largest), one thread: OpenMP cannot start threads in such a limit.
  // AddressSanitizer reserves far more address space than that, so its builds run without the
  // limit (and check the memory accesses instead).
  RunResult forestFitInLittleMemory(const std::vector<std::string>& args) {
    ScopedEnvironmentVariable oneThread("FOREST_THREADS", "1");
    ScopedEnvironmentVariable seed("FOREST_SEED", "1");
    std::vector<std::string> quiet = {"-q", "1"};
    quiet.insert(quiet.end(), args.begin(), args.end());
    return runInLimitedAddressSpace(300000000, "forestFit", quiet);
  }

  // The accuracy line of forestScore on the test file of the kind (hashed or dense).
  std::string accuracy(const std::string& kind, const std::string& model) {
    const RunResult scored = run(programPath("forestScore"), {dir_.file(kind + ".test"), model,
                                                              dir_.file(kind + ".predictions")});
    EXPECT_EQ(scored.exitCode, 0) << scored.err;
    return firstLines(scored.out, 2);
  }

  TempDir dir_;
  Twins twins_;
};

TEST_F(HashedFeaturesTest, InMemoryTrainingGivesTheModelOfTheDenselyRenumberedData) {
  const std::vector<std::vector<std::string>> settings = {
      {"-s", "2"}, {"-s", "2", "-S", "1", "-B", "1"}, {"-s", "1", "-S", "2"}};
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting[1] + " " + (setting.size() > 2 ? setting[3] : ""));
    for (const char* kind : {"hashed", "dense"}) {
      std::vector<std::string> args = setting;
      args.insert(args.end(), {dir_.file(std::string(kind) + ".train"),
                               dir_.file(std::string(kind) + ".model")});
      const RunResult trained = forestFitInLittleMemory(args);
      ASSERT_EQ(trained.exitCode, 0) << trained.err;
    }
    EXPECT_EQ(readFile(dir_.file("hashed.model")),
              withHashedIndices(readFile(dir_.file("dense.model")), twins_));
    EXPECT_EQ(accuracy("hashed", dir_.file("hashed.model")),
              accuracy("dense", dir_.file("dense.model")));
  }
  // Cross-validation trains on the renumbered folds alike.
  const RunResult hashedFolds =
      forestFitInLittleMemory({"-s", "2", "-v", "3", dir_.file("hashed.train")});
  const RunResult denseFolds =
      forestFitInLittleMemory({"-s", "2", "-v", "3", dir_.file("dense.train")});
  ASSERT_EQ(hashedFolds.exitCode, 0) << hashedFolds.err;
  EXPECT_EQ(hashedFolds.out, denseFolds.out);
}

TEST_F(HashedFeaturesTest, TrainingFromTheIndexGivesTheModelOfTheDenselyRenumberedData) {
  for (const char* kind : {"hashed", "dense"}) {
    const std::string name = kind;
    const RunResult grown = run(programPath("forestGrow"), {dir_.file(name + ".train"), "500", "10",
                                                            dir_.file(name + ".index")});
    ASSERT_EQ(grown.exitCode, 0) << grown.err;
    const RunResult trained =
        forestFitInLittleMemory({"-m", "300", "-b", "300", "-B", "1", dir_.file(name + ".index"),
                                 dir_.file(name + ".model")});
    ASSERT_EQ(trained.exitCode, 0) << trained.err;
    // Imbalanced training reads the class file, written from the blocks with original indices.
    ASSERT_EQ(run(programPath("forestClass"), {dir_.file(name + ".index"), "1"}).exitCode, 0);
    const RunResult imbalanced =
        forestFitInLittleMemory({"-m", "300", "-b", "300", "-U", "1", dir_.file(name + ".index"),
                                 dir_.file(name + ".U.model")});
    ASSERT_EQ(imbalanced.exitCode, 0) << imbalanced.err;
  }
  EXPECT_EQ(readFile(dir_.file("hashed.U.model")),
            withHashedIndices(readFile(dir_.file("dense.U.model")), twins_));
  // The hashed index has the map and the metadata of its original indices; the dense one, whose
  // indices need no renumbering, has no map.
  std::vector<uint32_t> map;
  ASSERT_TRUE(
      readFeatureMapFile(dir_.file("hashed.index"), twins_.hashed.back() + 1, true, &map).isOk());
  EXPECT_EQ(map, twins_.hashed);
  EXPECT_FALSE(fs::exists(dir_.file("dense.index/feature_map")));
  EXPECT_EQ(firstLines(readFile(dir_.file("hashed.index/metainfo.txt")), 2),
            "Number_of_Instances: 2000\nNumber_of_features: " +
                std::to_string(twins_.hashed.back() + 1) + "\n");
  EXPECT_EQ(readFile(dir_.file("hashed.model")),
            withHashedIndices(readFile(dir_.file("dense.model")), twins_));
  EXPECT_EQ(accuracy("hashed", dir_.file("hashed.model")),
            accuracy("dense", dir_.file("dense.model")));
}

// Every record is renumbered as it is read: an index that the map does not hold marks the file
// corrupt, named with the record.
TEST_F(HashedFeaturesTest, AnIndexOutsideTheFeatureMapIsACorruptRecord) {
  ASSERT_EQ(
      run(programPath("forestGrow"), {dir_.file("hashed.train"), "500", "10", dir_.file("idx")})
          .exitCode,
      0);
  // The first feature index of the first record: after its identifier, label and count.
  std::string random = readFile(dir_.file("idx/random"));
  const uint32_t absent = twins_.hashed[0] + 1;
  storeUint32(&random[12], absent);
  writeFile(dir_.file("idx/random"), random);
  const RunResult trained =
      run(programPath("forestFit"), {"-q", "1", dir_.file("idx"), dir_.file("m")});
  EXPECT_EQ(trained.exitCode, 1);
  EXPECT_EQ(trained.err, "corrupt random file " + dir_.file("idx/random") +
                             ": record 1 has feature index " + std::to_string(absent) +
                             ", which the index's feature map does not hold\n");
}

TEST_F(HashedFeaturesTest, RangesBuiltApartAssembleIntoTheIndexWithItsFeatureMap) {
  const std::string data = dir_.file("hashed.train");
  ASSERT_EQ(run(programPath("forestGrow"), {data, "500", "10", dir_.file("whole")}).exitCode, 0);
  fs::create_directory(dir_.file("parts"));
  for (const char* range : {"0:0", "1:9"}) {
    ScopedEnvironmentVariable trees("FOREST_TREES", range);
    const RunResult built = run(programPath("forestGrow"),
                                {data, "500", "10", dir_.file(std::string("parts/") + range)});
    ASSERT_EQ(built.exitCode, 0) << built.err;
  }
  ScopedEnvironmentVariable parts("FOREST_PARTS", dir_.file("parts"));
  const RunResult assembled =
      run(programPath("forestGrow"), {data, "500", "10", dir_.file("index")});
  ASSERT_EQ(assembled.exitCode, 0) << assembled.err;
  EXPECT_TRUE(fs::exists(dir_.file("index/feature_map")));
  EXPECT_TRUE(regularFilesBelow(dir_.file("index")) == regularFilesBelow(dir_.file("whole")));
}

// A corrupt huge feature count in the metadata: against the feature map it is refused; without a
// map the index cannot hold so many features, so the weights are sized by those that occur and
// training gives the model of the honest index, in little memory.
TEST_F(HashedFeaturesTest, ACorruptHugeFeatureCountNeverSizesTheWeights) {
  for (const char* kind : {"hashed", "dense"}) {
    const std::string name = kind;
    ASSERT_EQ(run(programPath("forestGrow"),
                  {dir_.file(name + ".train"), "500", "10", dir_.file(name + ".index")})
                  .exitCode,
              0);
    const std::string metainfo = readFile(dir_.file(name + ".index/metainfo.txt"));
    const std::size_t line = metainfo.find("Number_of_features: ");
    const std::size_t end = metainfo.find('\n', line);
    fs::copy(dir_.file(name + ".index"), dir_.file(name + ".corrupt"), fs::copy_options::recursive);
    writeFile(dir_.file(name + ".corrupt/metainfo.txt"),
              metainfo.substr(0, line) + "Number_of_features: 2147483647" + metainfo.substr(end));
  }
  const RunResult mapped = forestFitInLittleMemory(
      {"-m", "300", "-b", "300", dir_.file("hashed.corrupt"), dir_.file("hashed.model")});
  EXPECT_EQ(mapped.exitCode, 1);
  EXPECT_EQ(mapped.err, "corrupt index " + dir_.file("hashed.corrupt") +
                            ": the largest index of its feature map is " +
                            std::to_string(twins_.hashed.back()) +
                            ", but its metadata counts 2147483647 features\n");
  for (const char* index : {"dense.index", "dense.corrupt"}) {
    const RunResult trained = forestFitInLittleMemory(
        {"-m", "300", "-b", "300", dir_.file(index), dir_.file(std::string(index) + ".model")});
    ASSERT_EQ(trained.exitCode, 0) << index << ": " << trained.err;
  }
  EXPECT_EQ(readFile(dir_.file("dense.corrupt.model")), readFile(dir_.file("dense.index.model")));
}

}  // namespace
