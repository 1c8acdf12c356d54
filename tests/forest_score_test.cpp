// End-to-end runs of forestScore on real and written test files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/random.h"
#include "tests/support/test_support.h"
#include "tools/tool_command_lines.h"

using namespace forest;

namespace {

using namespace testing_support;

const std::string kUsage = usageText(forestScoreTable().describe());

class ForestScoreTest : public ::testing::Test {
 protected:
  RunResult score(const std::string& test, const std::string& model) {
    return run(programPath("forestScore"), {test, model, predictions()});
  }
  std::string predictions() const { return dir_.file("predictions"); }
  // A one-feature model for class classId whose decision value is weight times feature 1.
  std::string model(int classId, double weight) {
    const std::string path = dir_.file("model" + std::to_string(classId));
    writeFile(path,
              "class: " + std::to_string(classId) + "\n2\n1:" + std::to_string(weight) + " \n");
    return path;
  }
  // n lines "label 1:value".
  std::string testFile(const std::vector<std::pair<int, double>>& rows,
                       const std::string& name = "test") {
    std::string text;
    for (const auto& [label, value] : rows)
      text += std::to_string(label) + " 1:" + std::to_string(value) + "\n";
    writeFile(dir_.file(name), text);
    return dir_.file(name);
  }

  TempDir dir_;
};

TEST_F(ForestScoreTest, ScoresHeartScaleWithTheDemoModel) {
  const RunResult result =
      score(dataPath("heart_scale.test"), sourcePath("demo/heart_scale.model"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(firstLines(result.out, 2), "0/1 error_rate= 0.185185\naccuracy= 0.814815\n");
  EXPECT_EQ(result.err, "");
  // Every prediction line is a sign, and the lines that disagree with the labels are the errors.
  const std::vector<std::string> predicted = lines(readFile(predictions()));
  const std::vector<std::string> data = lines(readFile(dataPath("heart_scale.test")));
  ASSERT_EQ(predicted.size(), data.size());
  int errors = 0;
  for (std::size_t k = 0; k < data.size(); ++k) {
    ASSERT_TRUE(predicted[k] == "1" || predicted[k] == "-1") << predicted[k];
    const bool positive = data[k].rfind("+1", 0) == 0;
    if ((predicted[k] == "1") != positive) ++errors;
  }
  EXPECT_EQ(errors, 10);
}

TEST_F(ForestScoreTest, ReportsErrorRateAndAccuracy) {
  std::vector<std::pair<int, double>> rows;
  for (int k = 0; k < 1000; ++k) rows.push_back({k < 25 ? -1 : 1, 0.5});
  const RunResult result = score(testFile(rows), model(1, 2.0));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(firstLines(result.out, 2), "0/1 error_rate= 0.025\naccuracy= 0.975\n");
}

TEST_F(ForestScoreTest, OtherLabelsAreNegativeWhateverTheirValue) {
  // Class 3, decision value positive for feature values above 0.
  const RunResult result = score(testFile({{3, 1},
                                           {3, 1},
                                           {1, -1},
                                           {-1, -1},
                                           {1, 1},
                                           {-1, 1},
                                           {3, -1},
                                           {7, -1},
                                           {1, -1},
                                           {-1, -1}}),
                                 model(3, 1.0));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(firstLines(result.out, 2), "0/1 error_rate= 0.3\naccuracy= 0.7\n");
  EXPECT_EQ(readFile(predictions()), "1\n1\n-1\n-1\n1\n1\n-1\n-1\n-1\n-1\n");
}

// A handful of rows is scored like any test file, and every measure stays a number (or says why
// it has none) when a class is missing or every prediction is the same.
TEST_F(ForestScoreTest, AnyTestFileWithAnInstanceIsScored) {
  const struct {
    const char* name;
    std::vector<std::pair<int, double>> rows;  // decision value: the feature value
    std::string predictions;
    std::string out;
  } cases[] = {
      {"one positive row",
       {{1, 1}},
       "1\n",
       "0/1 error_rate= 0\naccuracy= 1\nTP= 1 FP= 0 TN= 0 FN= 0\nprecision= 1\nrecall= 1\nF1= 1\n"
       "AUC= n/a (no negative instance)\n"},
      {"one negative row, predicted positive",
       {{-1, 1}},
       "1\n",
       "0/1 error_rate= 1\naccuracy= 0\nTP= 0 FP= 1 TN= 0 FN= 0\nprecision= 0\nrecall= 0\nF1= 0\n"
       "AUC= n/a (no positive instance)\n"},
      {"negatives only, predicted negative",
       {{-1, -1}, {3, -0.5}},
       "-1\n-1\n",
       "0/1 error_rate= 0\naccuracy= 1\nTP= 0 FP= 0 TN= 2 FN= 0\nprecision= 0\nrecall= 0\nF1= 0\n"
       "AUC= n/a (no positive instance)\n"},
      {"nine rows of both classes, every one predicted positive",
       {{1, 1}, {-1, 1}, {-1, 1}, {1, 1}, {-1, 1}, {-1, 1}, {1, 1}, {-1, 1}, {-1, 1}},
       "1\n1\n1\n1\n1\n1\n1\n1\n1\n",
       "0/1 error_rate= 0.666667\naccuracy= 0.333333\nTP= 3 FP= 6 TN= 0 FN= 0\n"
       "precision= 0.333333\nrecall= 1\nF1= 0.5\nAUC= 0.5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = score(testFile(c.rows), model(1, 1.0));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(predictions()), c.predictions);
  }

  // A multiclass model on one row, of a label that is none of its classes.
  writeFile(dir_.file("multi"), "classes: 1 2\nclass: 1\n2\n1:1 \nclass: 2\n2\n1:-1 \n");
  const RunResult multiclass = score(testFile({{7, 1}}), dir_.file("multi"));
  ASSERT_EQ(multiclass.exitCode, 0) << multiclass.err;
  EXPECT_EQ(readFile(predictions()), "1\n");
  EXPECT_EQ(multiclass.out,
            "accuracy= 0\n"
            "class precision recall F1 instances\n"
            "1 0 0 0 0\n"
            "2 0 0 0 0\n"
            "macro 0 0 0 1\n"
            "confusion matrix (rows: true class, columns: predicted class)\n"
            "true\\predicted 1 2\n"
            "1 0 0\n"
            "2 0 0\n"
            "other 1 0\n");
}

// A test file that cannot be opened or holds no instance is refused, and an earlier predictions
// file stays as it was.
TEST_F(ForestScoreTest, ATestFileWithoutInstancesIsWrong) {
  writeFile(dir_.file("comments"), "# only\n# comments\n");
  writeFile(dir_.file("empty"), "");
  for (const std::string& test : {dir_.file("comments"), dir_.file("empty"), dir_.file("absent")}) {
    SCOPED_TRACE(test);
    writeFile(predictions(), "earlier\n");
    const RunResult result = score(test, model(1, 1.0));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Wrong test file\n");
    EXPECT_EQ(readFile(predictions()), "earlier\n");
    const RunResult unlabelled =
        run(programPath("forestScore"), {"-u", "1", test, model(1, 1.0), predictions()});
    EXPECT_EQ(unlabelled.exitCode, 1);
    EXPECT_EQ(unlabelled.err, "Wrong test file\n");
  }
}

TEST_F(ForestScoreTest, CommentsEmptyLinesAndTies) {
  // Empty lines are instances of label 0 without features: decision value 0, prediction line 0,
  // and an error decided by the unseeded random generator.
  std::string text = "# header\n";
  for (int k = 0; k < 10; ++k) text += k % 2 ? "1 1:1\n#c\n" : "\n";
  writeFile(dir_.file("test"), text);
  const RunResult result = score(dir_.file("test"), model(1, 1.0));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(predictions()), "0\n1\n0\n1\n0\n1\n0\n1\n0\n1\n");
  RandomGenerator unseeded;  // forestScore's generator, never seeded
  int errors = 0;
  for (int k = 0; k < 5; ++k)
    errors += unseeded() % 2 == 1 ? 0 : 1;  // odd: -1, the true sign of label 0
  std::ostringstream expected;
  expected << "0/1 error_rate= " << errors / 10.0 << "\naccuracy= " << 1 - errors / 10.0 << "\n";
  EXPECT_EQ(firstLines(result.out, 2), expected.str());
  EXPECT_EQ(firstLines(score(dir_.file("test"), model(1, 1.0)).out, 2), expected.str());
}

TEST_F(ForestScoreTest, LargeFilesAreScoredInOrder) {
  std::vector<std::pair<int, double>> rows;
  std::string expected;
  for (int k = 0; k < 2500; ++k) {
    const bool positive = (k * 7) % 3 == 0;
    rows.push_back({1, positive ? 1.0 : -1.0});
    expected += positive ? "1\n" : "-1\n";
  }
  const RunResult result = score(testFile(rows), model(1, 1.0));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(predictions()), expected);
}

TEST_F(ForestScoreTest, FailuresEndWithStatusOneAndTheirMessage) {
  const std::string test = testFile(std::vector<std::pair<int, double>>(12, {1, 1}));
  const RunResult usage = run(programPath("forestScore"), {test, model(1, 1)});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_EQ(usage.err, kUsage);
  // An option forestScore does not know is refused before the files are looked at.
  const RunResult option =
      run(programPath("forestScore"), {"-o", test, model(1, 1), predictions()});
  EXPECT_EQ(option.exitCode, 1);
  EXPECT_EQ(option.err, "unknown option: -o\n" + kUsage);
  EXPECT_FALSE(std::filesystem::exists(predictions()));

  const RunResult noModel = score(test, dir_.file("absent.model"));
  EXPECT_EQ(noModel.exitCode, 1);
  EXPECT_EQ(noModel.err, "read model fails\n");
  EXPECT_FALSE(std::filesystem::exists(predictions()));

  writeFile(dir_.file("bad.model"), "class: 1\n2\n5:1 \n");
  const RunResult badModel = score(test, dir_.file("bad.model"));
  EXPECT_EQ(badModel.exitCode, 1);
  EXPECT_EQ(badModel.err,
            dir_.file("bad.model") + ": weight index 5 is not below the dimension 2\n");

  const std::string unwritable = dir_.file("no/such/dir/predictions");
  const RunResult noPredictions = run(programPath("forestScore"), {test, model(1, 1), unwritable});
  EXPECT_EQ(noPredictions.exitCode, 1);
  EXPECT_EQ(noPredictions.err, "cannot create " + unwritable + ": No such file or directory\n");
  EXPECT_EQ(noPredictions.out, "");

  writeFile(dir_.file("malformed"), readFile(test) + "1 1:0.5 x\n");
  const RunResult malformed = score(dir_.file("malformed"), model(1, 1));
  EXPECT_EQ(malformed.exitCode, 1);
  EXPECT_EQ(malformed.err, dir_.file("malformed") + ":13: feature \"x\" is not index:value\n");
  EXPECT_EQ(malformed.out, "");
}

// A model whose weights do not fit under the address-space limit is refused with its own dimension,
// however far its text had been read when the memory ran out.
TEST_F(ForestScoreTest, AModelTooLargeForMemoryNamesItsDimension) {
  if (!addressSpaceLimitApplies()) GTEST_SKIP() << "no address-space limit in this build";
  std::string text = "class: 1\n20000001\n";
  for (int i = 0; i < 2000000; ++i) text += std::to_string(i * 10) + ":1 ";
  writeFile(dir_.file("large.model"), text + "\n");
  const std::string test = testFile(std::vector<std::pair<int, double>>(12, {1, 1}));
  const std::string expected =
      dir_.file("large.model") + ": dimension 20000001 needs more memory than there is\n";
  const RunResult scored = runInLimitedAddressSpace(
      20000000, "forestScore", {test, dir_.file("large.model"), predictions()});
  EXPECT_EQ(scored.exitCode, 1);
  EXPECT_EQ(scored.err, expected);
  const RunResult traced =
      runInLimitedAddressSpace(20000000, "forestScoreTrace", {test, dir_.file("large.model")});
  EXPECT_EQ(traced.exitCode, 1);
  EXPECT_EQ(traced.err, expected);
}

// A weight line must hold index:value tokens with ascending indices from the dimension to its end:
// both scorers stop at the first other token, naming the file (and the block of a multiclass file),
// where a bad token used to end the weights unseen with those after it.
TEST_F(ForestScoreTest, MalformedWeightLinesStopBothScorers) {
  const std::string test = testFile(std::vector<std::pair<int, double>>(12, {1, 1}));
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"class: 1\n9\n3:5 x:1 4:7 \n", ": weight token \"x:1\" is not index:value"},
      {"class: 1\n9\n3:5 4:7 \nx:1 \n", ": weight token \"x:1\" is not index:value"},
      {"class: 1\n9\n3:5 4:7 3:1 \n", ": weight token \"3:1\" is not above the index before it, 4"},
      {"class: 1\n9\n3:5 3:7 \nbias: 1\n",
       ": weight token \"3:7\" is not above the index before it, 3"},
      {"classes: 1 2\nclass: 1\n9\n3:5 \nclass: 2\n9\n1:1 x:1 4:7 \n",
       ":5: weight token \"x:1\" is not index:value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(dir_.file("bad.model"), c.text);
    const std::string expected = dir_.file("bad.model") + c.reason + "\n";
    const RunResult scored = score(test, dir_.file("bad.model"));
    EXPECT_EQ(scored.exitCode, 1);
    EXPECT_EQ(scored.err, expected);
    EXPECT_FALSE(std::filesystem::exists(predictions()));
    if (c.text.rfind("classes:", 0) == 0) continue;  // forestScoreTrace takes single-class files
    const RunResult traced = run(programPath("forestScoreTrace"), {test, dir_.file("bad.model")});
    EXPECT_EQ(traced.exitCode, 1);
    EXPECT_EQ(traced.err, expected);
    EXPECT_EQ(traced.out, "");
  }
}

TEST_F(ForestScoreTest, SingleClassDecisionValuesAndReport) {
  // Decision values 2 x feature: positives at 2, 1 (tied with a negative) and -0.5; negatives at 1,
  // 0.2, -1 and twice 0 (label 0 of an empty line is negative).
  const std::string test = testFile({{1, 1},
                                     {1, 0.5},
                                     {-1, 0.5},
                                     {-1, 0.1},
                                     {1, -0.25},
                                     {-1, -0.5},
                                     {-1, 0},
                                     {5, 0},
                                     {-1, -0.5},
                                     {-1, -0.5}});
  const RunResult result =
      run(programPath("forestScore"), {"-d", "1", test, model(1, 2.0), predictions()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(predictions()), "2\n1\n1\n0.2\n-0.5\n-1\n0\n0\n-1\n-1\n");
  // Positives win 7, 6.5 and 3 of the 7 negatives each (ties half): 16.5 / 21.
  EXPECT_EQ(
      result.out.substr(firstLines(result.out, 2).size()),
      "TP= 2 FP= 2 TN= 5 FN= 1\nprecision= 0.5\nrecall= 0.666667\nF1= 0.571429\nAUC= 0.785714\n");
  // -d 0 writes the signs, as without -d; a value other than 0 or 1 is refused.
  EXPECT_EQ(run(programPath("forestScore"), {"-d0", test, model(1, 2.0), predictions()}).out,
            result.out);
  EXPECT_EQ(readFile(predictions()), "1\n1\n1\n1\n-1\n-1\n0\n0\n-1\n-1\n");
  const RunResult bad =
      run(programPath("forestScore"), {"-d", "yes", test, model(1, 2.0), predictions()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(
      bad.err,
      "the decision values switch (-d) must be a whole number from 0 to 1, not \"yes\"\n" + kUsage);
}

TEST_F(ForestScoreTest, MulticlassFilePredictsTheLargestDecisionValue) {
  // Class 1 scores feature 1, class 2 its negative, class 3 zero: x > 0 is class 1, x < 0 class 2,
  // x = 0 a three-way tie of 0, 0 and 0 that goes to the first class.
  writeFile(dir_.file("multi"),
            "classes: 1 2 3\nclass: 1\n2\n1:1 \nclass: 2\n2\n1:-1 \nclass: 3\n2\n\n");
  const std::string test = testFile(
      {{1, 1}, {1, 2}, {1, -1}, {2, -1}, {2, -3}, {2, 0.5}, {3, 1}, {1, 0}, {7, -1}, {2, -0.5}});
  const RunResult result = score(test, dir_.file("multi"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(predictions()), "1\n1\n2\n2\n2\n1\n1\n1\n2\n2\n");
  EXPECT_EQ(result.out,
            "accuracy= 0.6\n"
            "class precision recall F1 instances\n"
            "1 0.6 0.75 0.666667 4\n"
            "2 0.6 0.75 0.666667 4\n"
            "3 0 0 0 1\n"
            "macro 0.4 0.5 0.444444 10\n"
            "confusion matrix (rows: true class, columns: predicted class)\n"
            "true\\predicted 1 2 3\n"
            "1 3 1 0\n"
            "2 1 3 0\n"
            "3 1 0 0\n"
            "other 0 1 0\n");
  const RunResult values =
      run(programPath("forestScore"), {"-d", "1", test, dir_.file("multi"), predictions()});
  ASSERT_EQ(values.exitCode, 0) << values.err;
  EXPECT_EQ(values.out, result.out);
  EXPECT_EQ(firstLines(readFile(predictions()), 3), "1 -1 0\n2 -2 0\n-1 1 0\n");
}

// A model of hashed features: dimension 2^31 - 1, three thousand weights spread over it. Scored
// under an address-space limit far below its 16 GB of dense weights, on four threads (or on one,
// should the limit leave no room to start more), it gives the decision values of the same weights
// renumbered 1 to 3000, on the test file renumbered alike, and so do the trace scorer's errors.
// (AddressSanitizer reserves more address space than the limit leaves: its builds run without the
// limit and check the memory accesses instead.)
TEST_F(ForestScoreTest, AModelOfHashedIndicesScoresInLittleMemory) {
  const auto inLittleMemory = [&](const std::string& program, std::vector<std::string> args) {
    return runInLimitedAddressSpace(40000000, program, args);
  };
  constexpr int kWeights = 3000;
  RandomGenerator random(17);
  std::vector<uint32_t> hashed;  // ascending: weight k + 1 of the renumbered model
  for (uint32_t k = 0; k < kWeights; ++k) hashed.push_back(715827 * k + random() % 715827 + 1);
  std::string hashedModel = "class: 1\n2147483647\n";
  std::string denseModel = "class: 1\n" + std::to_string(kWeights + 1) + "\n";
  for (int k = 0; k < kWeights; ++k) {
    const std::string value = std::to_string(static_cast<int>(random() % 2001) - 1000) + "e-3 ";
    hashedModel += std::to_string(hashed[k]) + ":" + value;
    denseModel += std::to_string(k + 1) + ":" + value;
  }
  writeFile(dir_.file("hashed.model"), hashedModel + "\n");
  writeFile(dir_.file("dense.model"), denseModel + "\n");
  // Each line: a few features of the model and one of no weight (beyond the renumbered dimension).
  std::string hashedTest;
  std::string denseTest;
  for (int line = 0; line < 2000; ++line) {
    const std::string label = line % 3 == 0 ? "1" : "-1";
    hashedTest += label;
    denseTest += label;
    for (int k = line % 7; k < kWeights; k += 400 + line % 13) {
      const std::string value = ":" + std::to_string(1 + (line + k) % 5) + " ";
      hashedTest += " " + std::to_string(hashed[k]) + value;
      denseTest += " " + std::to_string(k + 1) + value;
    }
    hashedTest += " 2147483646:1\n";
    denseTest += " " + std::to_string(kWeights + 1 + line) + ":1\n";
  }
  writeFile(dir_.file("hashed.test"), hashedTest);
  writeFile(dir_.file("dense.test"), denseTest);

  const RunResult dense =
      run(programPath("forestScore"), {"-d", "1", dir_.file("dense.test"), dir_.file("dense.model"),
                                       dir_.file("dense.predictions")});
  ASSERT_EQ(dense.exitCode, 0) << dense.err;
  const RunResult denseTrace =
      run(programPath("forestScoreTrace"), {dir_.file("dense.test"), dir_.file("dense.model")});
  ASSERT_EQ(denseTrace.exitCode, 0) << denseTrace.err;
  ScopedEnvironmentVariable threads("FOREST_THREADS", "4");
  const RunResult limited = inLittleMemory(
      "forestScore",
      {"-d", "1", dir_.file("hashed.test"), dir_.file("hashed.model"), predictions()});
  ASSERT_EQ(limited.exitCode, 0) << limited.err;
  EXPECT_EQ(limited.out, dense.out);
  EXPECT_EQ(readFile(predictions()), readFile(dir_.file("dense.predictions")));
  const RunResult limitedTrace =
      inLittleMemory("forestScoreTrace", {dir_.file("hashed.test"), dir_.file("hashed.model")});
  ASSERT_EQ(limitedTrace.exitCode, 0) << limitedTrace.err;
  EXPECT_EQ(limitedTrace.out, denseTrace.out);
}

// Predictions on standard output come out alone, ready for a pipe: the report goes to standard
// error. -q 1 leaves only the predictions (and errors).
TEST_F(ForestScoreTest, PredictionsOnStandardOutputComeAlone) {
  const std::string test = dataPath("heart_scale.test");
  const std::string demoModel = sourcePath("demo/heart_scale.model");
  writeFile(dir_.file("multi"), "classes: 1 -1\nclass: 1\n14\n1:1 3:-1 \nclass: -1\n14\n1:-1 \n");
  for (const std::string& modelFile : {demoModel, dir_.file("multi")}) {
    for (const char* values : {"0", "1"}) {
      SCOPED_TRACE(modelFile + " -d " + values);
      const RunResult toFile =
          run(programPath("forestScore"), {"-d", values, test, modelFile, predictions()});
      ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
      ASSERT_NE(toFile.out, "");
      const std::string written = readFile(predictions());
      const RunResult toOutput =
          run(programPath("forestScore"), {"-d", values, test, modelFile, "-"});
      ASSERT_EQ(toOutput.exitCode, 0) << toOutput.err;
      EXPECT_EQ(toOutput.out, written);
      EXPECT_EQ(toOutput.err, toFile.out);

      const RunResult quiet =
          run(programPath("forestScore"), {"-q", "1", "-d", values, test, modelFile, "-"});
      ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
      EXPECT_EQ(quiet.out, written);
      EXPECT_EQ(quiet.err, "");
      std::filesystem::remove(predictions());
      const RunResult quietToFile =
          run(programPath("forestScore"), {"-q1", "-d", values, test, modelFile, predictions()});
      ASSERT_EQ(quietToFile.exitCode, 0) << quietToFile.err;
      EXPECT_EQ(quietToFile.out, "");
      EXPECT_EQ(quietToFile.err, "");
      EXPECT_EQ(readFile(predictions()), written);
    }
  }
  // Quiet leaves the errors.
  const RunResult quietFailure =
      run(programPath("forestScore"), {"-q", "1", test, dir_.file("absent"), "-"});
  EXPECT_EQ(quietFailure.exitCode, 1);
  EXPECT_EQ(quietFailure.err, "read model fails\n");
  EXPECT_EQ(quietFailure.out, "");
  const RunResult badSwitch = run(programPath("forestScore"), {"-q", "2", test, demoModel, "-"});
  EXPECT_EQ(badSwitch.exitCode, 1);
  EXPECT_EQ(badSwitch.err,
            "the quiet switch (-q) must be a whole number from 0 to 1, not \"2\"\n" + kUsage);
}

// "-" as the model file reads the model from standard input, a single-class or a multiclass file
// alike, with the results of the file itself; the test file cannot be standard input too.
TEST_F(ForestScoreTest, AModelFromStandardInput) {
  const std::string test = dataPath("heart_scale.test");
  writeFile(dir_.file("multi"), "classes: 1 -1\nclass: 1\n14\n1:1 3:-1 \nclass: -1\n14\n1:-1 \n");
  for (const std::string& modelFile : {sourcePath("demo/heart_scale.model"), dir_.file("multi")}) {
    SCOPED_TRACE(modelFile);
    const RunResult fromFile = score(test, modelFile);
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    const std::string written = readFile(predictions());
    std::filesystem::remove(predictions());
    const RunResult fromInput =
        run(programPath("forestScore"), {test, "-", predictions()}, "", modelFile);
    ASSERT_EQ(fromInput.exitCode, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, fromFile.out);
    EXPECT_EQ(readFile(predictions()), written);
  }
  writeFile(dir_.file("bad.model"), "class: 1\n14\n1:1 1:2 \n");
  const RunResult bad =
      run(programPath("forestScore"), {test, "-", predictions()}, "", dir_.file("bad.model"));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "-: weight token \"1:2\" is not above the index before it, 1\n");
  const RunResult empty = run(programPath("forestScore"), {test, "-", predictions()});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err, "-: missing the \"class: <label>\" header\n");

  std::filesystem::remove(predictions());
  const RunResult both =
      run(programPath("forestScore"), {"-", "-", predictions()}, "", dir_.file("multi"));
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_EQ(both.err, "the test file and the model file cannot both be standard input (-)\n");
  EXPECT_EQ(both.out, "");
  EXPECT_FALSE(std::filesystem::exists(predictions()));
}

// -u 1 scores lines that lack their label or carry "?" there, as it scores the labelled lines:
// the same predictions or decision values, and no measures.
TEST_F(ForestScoreTest, UnlabelledLinesGetPredictionsOnly) {
  const std::string labelled = dataPath("heart_scale.test");
  std::string text = "# labels taken away\n";
  int k = 0;
  for (const std::string& line : lines(readFile(labelled))) {
    const std::string features = line.substr(line.find(' ') + 1);
    const std::string forms[] = {"? " + features, features, line};
    text += forms[k++ % 3] + "\n";
  }
  writeFile(dir_.file("unlabelled"), text);
  writeFile(dir_.file("multi"), "classes: 1 -1\nclass: 1\n14\n1:1 3:-1 \nclass: -1\n14\n1:-1 \n");
  for (const std::string& modelFile : {sourcePath("demo/heart_scale.model"), dir_.file("multi")}) {
    for (const char* values : {"0", "1"}) {
      SCOPED_TRACE(modelFile + " -d " + values);
      ASSERT_EQ(run(programPath("forestScore"), {"-d", values, labelled, modelFile, predictions()})
                    .exitCode,
                0);
      const std::string expected = readFile(predictions());
      const RunResult result =
          run(programPath("forestScore"), {"-u", "1", "-d", values, dir_.file("unlabelled"),
                                           modelFile, dir_.file("unlabelled.predictions")});
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(readFile(dir_.file("unlabelled.predictions")), expected);
    }
  }
  // Without -u a line needs its label.
  const RunResult refused = score(dir_.file("unlabelled"), sourcePath("demo/heart_scale.model"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, dir_.file("unlabelled") + ":2: label \"?\" is not an integer\n");
}

}  // namespace
