// The bias feature end to end: forestFit -B against training on an explicit constant feature,
// forestScore and forestScoreTrace on model files with and without the bias line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "model/linear_svm.h"

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

// Label 1 exactly when feature 1 exceeds 0.5, so the boundary x1 = 0.5 misses the origin. Feature 2
// sits where a bias feature of dimension 2 would go and feature 7 beyond every model: a model with
// the bias ignores both.
const char kTestFile[] =
    "-1 1:0.1\n"
    "-1 1:0.2 7:3\n"
    "-1 1:0.3\n"
    "-1 1:0.4\n"
    "-1 1:0.45 2:-4\n"
    "1 1:0.6\n"
    "1 1:0.7\n"
    "1 1:0.8 7:-9\n"
    "1 1:0.9 2:5\n"
    "1 1:1\n"
    "-1 1:0.35\n"
    "1 1:0.55\n";

// Decision value x1 - 0.5 written as the weights of dimension 3 (data dimension 2 plus the bias
// feature at index 2) with a bias value of 1 or 2.
const char kBiasOne[] = "class: 1\n3\n1:1 2:-0.5 \nbias: 1\n";
const char kBiasTwo[] = "class: 1\n3\n1:1 2:-0.25 \nbias: 2\n";
// The same weights without the bias line: index 2 is an ordinary feature, x1 - 0.5 x2.
const char kNoBiasLine[] = "class: 1\n3\n1:1 2:-0.5 \n";

class BiasScoringTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir_.file("test"), kTestFile); }
  RunResult score(const char* modelText) {
    writeFile(dir_.file("model"), modelText);
    return run(programPath("forestScore"),
               {dir_.file("test"), dir_.file("model"), dir_.file("predictions")});
  }
  TempDir dir_;
};

TEST_F(BiasScoringTest, ForestScoreAddsTheBiasAndIgnoresUnseenFeatures) {
  for (const char* model : {kBiasOne, kBiasTwo}) {
    const RunResult result = score(model);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(firstLines(result.out, 2), "0/1 error_rate= 0\naccuracy= 1\n") << model;
    EXPECT_EQ(readFile(dir_.file("predictions")), "-1\n-1\n-1\n-1\n-1\n1\n1\n1\n1\n1\n-1\n1\n")
        << model;
  }
}

TEST_F(BiasScoringTest, ForestScoreReadsAFileWithoutTheBiasLineAsBefore) {
  // x1 - 0.5 x2: positive everywhere except on the line with 2:5 (0.9 - 2.5), so all six negatives
  // and that positive are errors.
  const RunResult result = score(kNoBiasLine);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(firstLines(result.out, 2), "0/1 error_rate= 0.583333\naccuracy= 0.416667\n");
  EXPECT_EQ(readFile(dir_.file("predictions")), "1\n1\n1\n1\n1\n1\n1\n1\n-1\n1\n1\n1\n");
}

TEST_F(BiasScoringTest, ForestScoreTraceScoresSnapshotsWithAndWithoutTheBiasLine) {
  writeFile(dir_.file("1.000000"), kNoBiasLine);
  writeFile(dir_.file("2.000000"), kBiasOne);
  writeFile(dir_.file("3.000000"), kBiasTwo);
  const RunResult result =
      run(programPath("forestScoreTrace"),
          {dir_.file("test"), dir_.file("3.000000"), dir_.file("1.000000"), dir_.file("2.000000")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "time error\n1 0.583333\n2 0\n3 0\n");
}

// A copy of the data file at source in which every line ends with the feature index:1.
std::string withConstantFeature(const std::string& source, int index, const std::string& path) {
  std::istringstream in(readFile(source));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + " " + std::to_string(index) + ":1\n";
  }
  writeFile(path, out);
  return path;
}

std::unique_ptr<LinearSVM> loadModel(const std::string& path) {
  auto model = std::make_unique<LinearSVM>(10);
  const Status status = model->load(path);
  EXPECT_TRUE(status.isOk()) << status.message();
  return model;
}

// forestFit seeds its random numbers with the time, so two runs of a dual solver agree within the
// tolerance (-e 0.0001 here), not bit for bit.
TEST(ForestFitBiasTest, BiasOneEqualsAnExplicitConstantFeature) {
  TempDir dir;
  const std::string train = dataPath("heart_scale.train");
  const std::string test = dataPath("heart_scale.test");
  const std::string explicitTrain = withConstantFeature(train, 14, dir.file("explicit.train"));
  const std::string explicitTest = withConstantFeature(test, 14, dir.file("explicit.test"));
  for (const char* method : {"1", "2"}) {
    for (const char* solver : {"0", "1", "2"}) {
      SCOPED_TRACE(std::string("-s ") + method + " -S " + solver);
      const std::vector<std::string> options = {"-s", method, "-S", solver, "-e", "0.0001"};
      std::vector<std::string> biasedArgs = options;
      biasedArgs.insert(biasedArgs.end(), {"-B", "1", train, dir.file("biased.model")});
      std::vector<std::string> plainArgs = options;
      plainArgs.insert(plainArgs.end(), {explicitTrain, dir.file("plain.model")});
      RunResult biasedFit = run(programPath("forestFit"), biasedArgs);
      ASSERT_EQ(biasedFit.exitCode, 0) << biasedFit.err;
      RunResult plainFit = run(programPath("forestFit"), plainArgs);
      ASSERT_EQ(plainFit.exitCode, 0) << plainFit.err;

      auto biased = loadModel(dir.file("biased.model"));
      auto plain = loadModel(dir.file("plain.model"));
      ASSERT_EQ(biased->dimension(), 15);
      ASSERT_EQ(plain->dimension(), 15);
      ASSERT_TRUE(biased->biasFeature().enabled());
      EXPECT_EQ(biased->biasFeature().value(), 1.0);
      double largest = 0;
      for (int i = 0; i < 15; ++i)
        largest = std::max(largest, std::fabs(plain->weights().weight(i)));
      for (int i = 0; i < 15; ++i) {
        EXPECT_NEAR(biased->weights().weight(i), plain->weights().weight(i), 1e-3 * largest)
            << "weight " << i;
      }
      EXPECT_GT(std::fabs(biased->weights().weight(14)),
                0.1 * largest);  // the intercept matters here

      // The biased model scores the original test file as the plain one scores the explicit copy.
      RunResult biasedScore =
          run(programPath("forestScore"), {test, dir.file("biased.model"), dir.file("p1")});
      RunResult plainScore =
          run(programPath("forestScore"), {explicitTest, dir.file("plain.model"), dir.file("p2")});
      ASSERT_EQ(biasedScore.exitCode, 0) << biasedScore.err;
      EXPECT_EQ(biasedScore.out, plainScore.out);
      EXPECT_EQ(readFile(dir.file("p1")), readFile(dir.file("p2")));
    }
  }
}

TEST(ForestFitBiasTest, TrainingFromAnIndexRecordsTheBias) {
  // The index's feature count (14 for heart_scale) is the bias index.
  TempDir dir;
  RunResult grown = run(programPath("forestGrow"),
                        {dataPath("heart_scale.train"), "100", "10", dir.file("index")});
  ASSERT_EQ(grown.exitCode, 0) << grown.err;
  RunResult fit = run(programPath("forestFit"), {"-B", "1", "-b", "50", "-n", "20", "-r", "1", "-R",
                                                 "0", dir.file("index"), dir.file("model")});
  ASSERT_EQ(fit.exitCode, 0) << fit.err;
  auto model = loadModel(dir.file("model"));
  EXPECT_EQ(model->dimension(), 15);
  ASSERT_TRUE(model->biasFeature().enabled());
  EXPECT_EQ(model->biasFeature().index(), 14u);
  EXPECT_NE(model->weights().weight(14), 0.0);
  const std::string text = readFile(dir.file("model"));
  EXPECT_EQ(text.substr(text.size() - 8), "bias: 1\n");
}

TEST(ForestFitBiasTest, WithoutBiasNothingChanges) {
  // The trust-region solver draws no random numbers, so its model files compare byte for byte.
  TempDir dir;
  const std::string train = dataPath("heart_scale.train");
  const std::vector<std::vector<std::string>> biasOptions = {{}, {"-B", "0"}, {"-B", "-1"}};
  std::vector<std::string> files;
  for (const auto& bias : biasOptions) {
    std::vector<std::string> args = {"-s", "2", "-S", "1"};
    args.insert(args.end(), bias.begin(), bias.end());
    args.insert(args.end(), {train, dir.file("model")});
    RunResult fit = run(programPath("forestFit"), args);
    ASSERT_EQ(fit.exitCode, 0) << fit.err;
    files.push_back(readFile(dir.file("model")));
  }
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[2], files[0]);
  EXPECT_EQ(files[0].substr(0, 12), "class: 1\n14\n");
  EXPECT_EQ(files[0].find("bias:"), std::string::npos);
}

TEST(ForestFitBiasTest, TraceSnapshotsCarryTheBiasLine) {
  TempDir dir;
  RunResult fit =
      run(programPath("forestFit"), {"-s", "2", "-S", "1", "-B", "1", "-t", "-1",
                                     dataPath("heart_scale.train"), dir.file("heart.model")});
  ASSERT_EQ(fit.exitCode, 0) << fit.err;
  std::vector<std::string> snapshots;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.file("heart.model.s2.S1.m10000000.dir"))) {
    snapshots.push_back(entry.path().string());
  }
  ASSERT_GE(snapshots.size(), 2u);
  std::sort(snapshots.begin(), snapshots.end(), [](const std::string& a, const std::string& b) {
    return std::stod(std::filesystem::path(a).filename().string()) <
           std::stod(std::filesystem::path(b).filename().string());
  });

  // Each snapshot ends with the bias line, and the trace scores it as forestScore does.
  std::vector<std::string> args = {dataPath("heart_scale.test")};
  args.insert(args.end(), snapshots.begin(), snapshots.end());
  RunResult table = run(programPath("forestScoreTrace"), args);
  ASSERT_EQ(table.exitCode, 0) << table.err;
  std::istringstream lines(table.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time error");
  for (const std::string& snapshot : snapshots) {
    const std::string text = readFile(snapshot);
    EXPECT_EQ(text.substr(text.size() - 8), "bias: 1\n") << snapshot;
    RunResult single =
        run(programPath("forestScore"), {dataPath("heart_scale.test"), snapshot, dir.file("p")});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    ASSERT_TRUE(std::getline(lines, line));
    const std::string rate = single.out.substr(16, single.out.find('\n') - 16);
    EXPECT_EQ(line.substr(line.find(' ') + 1), rate) << snapshot;
  }
}

}  // namespace
