// End-to-end runs of the default workflow: forestMix, forestGrow, forestFit from the index
// (method 0), forestScore; and of forestClass for imbalanced training.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/command_line_text.h"
#include "index/index_command_lines.h"
#include "support/clustered_classes.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Lines of a text file.
std::size_t readLines(const std::string& path) {
  const std::string text = readFile(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Accuracy that forestScore prints for model on the test file.
double scoredAccuracyOn(const TempDir& dir, const std::string& model, const std::string& testFile) {
  RunResult scored = run(programPath("forestScore"), {testFile, model, dir.file("predictions")});
  EXPECT_EQ(scored.exitCode, 0) << scored.err;
  std::smatch match;
  static const std::regex kAccuracy("accuracy= ([0-9.e-]+)\n");
  if (!std::regex_search(scored.out, match, kAccuracy)) {
    ADD_FAILURE() << "no accuracy in: " << scored.out;
    return 0;
  }
  return std::stod(match[1]);
}

// The same on a test set of tests/data.
double scoredAccuracy(const TempDir& dir, const std::string& model, const std::string& testSet) {
  return scoredAccuracyOn(dir, model, dataPath(testSet));
}

// The training set shuffled and indexed (trees of 500 instances, width 10).
class IndexedTrainingTest : public ::testing::Test {
 protected:
  // mixBlock, the shuffler's block size, changes the shuffle of runs that start within the same
  // second (both the shuffler and the trainer seed their random numbers with the time).
  void build(const std::string& set, int treeSize = 500, int width = 10, int mixBlock = 200) {
    RunResult mixed = run(programPath("forestMix"),
                          {dataPath(set + ".train"), dir_.file("mixed"), std::to_string(mixBlock)});
    ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
    RunResult grown = run(programPath("forestGrow"), {dir_.file("mixed"), std::to_string(treeSize),
                                                      std::to_string(width), index()});
    ASSERT_EQ(grown.exitCode, 0) << grown.err;
  }
  std::string index() const { return dir_.file("index"); }
  RunResult fit(std::vector<std::string> options, const std::string& model) {
    options.push_back(index());
    options.push_back(model);
    return run(programPath("forestFit"), options);
  }

  TempDir dir_;
};

// The relevant list that training pins in the cache is itself about a tenth of these small sets,
// so the cache here holds about a fifth of the instances (300 of 1437); on large data the pinned
// share is far smaller. Searching every tree to the end (-R 0) suits an index of three trees. The
// loss is truncated late (-T 3), so that the ramp loss is close to the plain hinge loss of the
// whole-file run it is compared with: with the default -T 1 single runs scatter over two points
// of accuracy around it, with -T 3 over less than one.
// The line of the whole-data check that ends a run, what it tells of an objective that stopped
// moving, and the line of the model it keeps.
const std::regex kLastCheckLine(
    "\ncheck [1-9][0-9]*: [0-9]+ instances, [0-9]+ violators, ramp-loss objective [0-9.e+-]+, "
    "[0-9.e+-]+ s\n(check [1-9][0-9]*: the objective moved by less than [0-9.]+% since the check "
    "before\n)?kept the model (of check [1-9][0-9]*|trained last): its ramp-loss objective "
    "[0-9.e+-]+ is the lowest measured \\(the zero model [0-9.e+-]+(, [^)]*)?\\)\nseed= [0-9]+\n$");

// What forestFit says when the bootstrap sample (-b) is larger than the instance cache (-m).
std::string bootstrapWarning(const std::string& bootSize, const std::string& memory) {
  return "warning: the bootstrap sample (-b " + bootSize +
         ") is larger than the instance cache (-m " + memory +
         "): it is held in memory beside the cache while it trains, and only its " +
         "relevant instances join the cache\n";
}

const std::vector<std::string> kSmallCache = {"-m", "300", "-b", "200", "-n", "20",
                                              "-r", "1",   "-R", "0",   "-T", "3"};

TEST_F(IndexedTrainingTest, TrainsFromTheIndexAsAccuratelyAsOnTheWholeFile) {
  // A run depends on the shuffle and on the random search order (both seeded with the time), so
  // the mean of three runs, each on its own shuffle, is compared.
  const int runs = 3;
  for (const char* label : {"1", "3"}) {
    double indexedSum = 0;
    for (int r = 0; r < runs; ++r) {
      build("digits", 500, 10, 150 + 50 * r);
      std::vector<std::string> options = kSmallCache;
      options.insert(options.end(), {"-l", label});
      RunResult indexed = fit(options, dir_.file("indexed.model"));
      ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
      EXPECT_TRUE(std::regex_search(
          indexed.out,
          std::regex("\ntrain time= [0-9]+[.][0-9]{3}\niter= [1-9][0-9]*\n#SV= [0-9]+\nobj= "
                     "[-0-9.e+]+\ntraining error= [0-9.e-]+\n$")))
          << indexed.out;
      EXPECT_NE(indexed.err.find("-------------------initialized\n"), std::string::npos);
      EXPECT_TRUE(std::regex_search(indexed.err, std::regex("\n\\|S\\|=[0-9]+\n"))) << indexed.err;
      EXPECT_TRUE(std::regex_search(
          indexed.err, std::regex("\\|ret\\|=[0-9]+, \\|exp\\|=[0-9]+\nremoved outliers=[0-9]+, "
                                  "\\|S\\|=[0-9]+, \\|SV\\|=[0-9]+\n")))
          << indexed.err;
      EXPECT_TRUE(std::regex_search(indexed.err, kLastCheckLine)) << indexed.err;
      indexedSum += scoredAccuracy(dir_, dir_.file("indexed.model"), "digits.test");
    }
    RunResult whole =
        run(programPath("forestFit"),
            {"-s", "2", "-l", label, dataPath("digits.train"), dir_.file("whole.model")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const double wholeAccuracy = scoredAccuracy(dir_, dir_.file("whole.model"), "digits.test");
    EXPECT_GE(indexedSum / runs, wholeAccuracy - 0.01) << "label " << label;
  }
}

// A cache of a tenth of the training set, a bootstrap of a fifth (at most 1000), every other option
// at its default: every run ends with a model, after a whole-data check, without a warning. (How
// accurate those models are is tested with fixed seeds in indexed_accuracy_test.)
struct TenthCase {
  const char* set;
  const char* label;
  int treeSize;
};

void PrintTo(const TenthCase& c, std::ostream* os) { *os << c.set << " -l " << c.label; }

class TenthOfTheDataInTheCacheTest : public IndexedTrainingTest,
                                     public ::testing::WithParamInterface<TenthCase> {};

TEST_P(TenthOfTheDataInTheCacheTest, EndsWithAModel) {
  const TenthCase& c = GetParam();
  // Seeded, shuffle and search alike: single runs on these small sets scatter by several points
  // (heart_scale -l 1 once scored 0.74 with a time seed), and the floor below is meant for a run
  // that can be repeated.
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  const int instances = static_cast<int>(readLines(dataPath(std::string(c.set) + ".train")));
  build(c.set, c.treeSize, 10);
  RunResult indexed = fit({"-m", std::to_string(instances / 10), "-b",
                           std::to_string(std::min(1000, instances / 5)), "-l", c.label},
                          dir_.file("indexed.model"));
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  EXPECT_TRUE(std::regex_search(indexed.err, kLastCheckLine)) << indexed.err;
  // A bootstrap sample larger than the cache is warned of first; nothing else is.
  const bool sampleBeyondCache = std::min(1000, instances / 5) > instances / 10;
  EXPECT_EQ(indexed.err.rfind("warning: the bootstrap sample", 0) == 0, sampleBeyondCache)
      << indexed.err;
  EXPECT_EQ(indexed.err.find("warning", 1), std::string::npos) << indexed.err;
  EXPECT_GT(scoredAccuracy(dir_, dir_.file("indexed.model"), std::string(c.set) + ".test"), 0.75);
}

INSTANTIATE_TEST_SUITE_P(
    SharedSets, TenthOfTheDataInTheCacheTest,
    ::testing::Values(TenthCase{"heart_scale", "1", 100}, TenthCase{"breast_cancer", "1", 200},
                      TenthCase{"digits", "1", 500}, TenthCase{"digits", "3", 500},
                      TenthCase{"manpages", "1", 2000}, TenthCase{"manpages", "3", 2000}),
    [](const ::testing::TestParamInfo<TenthCase>& caseInfo) {
      return std::string(caseInfo.param.set) + "_" + caseInfo.param.label;
    });

TEST_F(IndexedTrainingTest, WithoutChecksTrainingEndsWhereTheSearchEnds) {
  build("digits", 500, 10);
  RunResult searchOnly = fit({"-m", "143", "-b", "287", "-V", "0"}, dir_.file("model"));
  ASSERT_EQ(searchOnly.exitCode, 0) << searchOnly.err;
  EXPECT_EQ(searchOnly.err.find("\ncheck "), std::string::npos) << searchOnly.err;
  EXPECT_TRUE(std::regex_search(
      searchOnly.err,
      std::regex("removed outliers=[0-9]+, \\|S\\|=[0-9]+, \\|SV\\|=[0-9]+\nseed= [0-9]+\n$")))
      << searchOnly.err;

  RunResult oneCheck = fit({"-m", "143", "-b", "287", "-V", "1"}, dir_.file("model"));
  ASSERT_EQ(oneCheck.exitCode, 0) << oneCheck.err;
  EXPECT_TRUE(
      std::regex_search(oneCheck.err, std::regex("\ncheck 1: 1437 instances, [0-9]+ violators, ")))
      << oneCheck.err;
  EXPECT_EQ(oneCheck.err.find("\ncheck 2: "), std::string::npos) << oneCheck.err;
}

TEST_F(IndexedTrainingTest,
       ACacheWithoutRoomForABlockBesideTheSmallestWorkingSetNamesTheSmallestThatWorks) {
  build("heart_scale", 100, 10);
  RunResult result = fit({"-m", "15"}, dir_.file("model"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, bootstrapWarning("10000", "15") +
                            "the instance cache (-m 15) cannot hold one block of the index (tree "
                            "width 10) beside the "
                            "smallest working set: the smallest -m that works is 16\n");
  EXPECT_FALSE(fs::exists(dir_.file("model")));
  RunResult smallest = fit({"-m", "16", "-b", "40"}, dir_.file("model"));
  EXPECT_EQ(smallest.exitCode, 0) << smallest.err;
  EXPECT_TRUE(fs::exists(dir_.file("model")));
}

TEST_F(IndexedTrainingTest, AnIndexOfAnEmptyFileIsReportedEmpty) {
  writeFile(dir_.file("empty"), "");
  ASSERT_EQ(run(programPath("forestGrow"), {dir_.file("empty"), "100", "10", index()}).exitCode, 0);
  RunResult result = fit({}, dir_.file("model"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "the index " + index() + " is empty: it holds no trees\n");
}

TEST_F(IndexedTrainingTest, BrokenIndexFilesAreReportedByName) {
  build("heart_scale", 100, 10);
  fs::remove(index() + "/random");
  RunResult noRandom = fit({"-m", "100"}, dir_.file("model"));
  EXPECT_EQ(noRandom.exitCode, 1);
  EXPECT_EQ(noRandom.err, bootstrapWarning("10000", "100") + "cannot open random file " + index() +
                              "/random: No such file or directory\n");

  // A block file is first met by a search, once the bootstrap is trained: training stops there
  // with the model it has, which is saved.
  build("heart_scale", 100, 10);
  const std::string packed = index() + "/tree1/blocks";
  writeFile(packed, readFile(packed).substr(0, 30));
  RunResult truncated = fit({"-m", "100", "-b", "20"}, dir_.file("model"));
  EXPECT_EQ(truncated.exitCode, 3);
  EXPECT_NE(truncated.err.find("training stopped early, the model trained so far is "
                               "saved: corrupt packed block file " +
                               packed + ": it lists "),
            std::string::npos)
      << truncated.err;
  EXPECT_TRUE(fs::exists(dir_.file("model")));
}

// A block file that breaks once training has begun stops it with the model trained so far: the
// model is saved, and the stop is said on standard error and by exit status 3, also when -q 1 or
// FOREST_QUIET=1 silence everything else.
TEST_F(IndexedTrainingTest, AStopForcedByAnErrorSavesTheModelAndIsReportedEvenWhenQuiet) {
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  // One file per block, so that one of them can break while the others read.
  const ScopedEnvironmentVariable layout("FOREST_LAYOUT", "files");
  build("heart_scale", 100, 10);
  std::string block;  // the first block file of tree 1 below its root
  for (const fs::directory_entry& entry : fs::directory_iterator(index() + "/tree1")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("r_", 0) == 0 && (block.empty() || entry.path().string() < block))
      block = entry.path().string();
  }
  ASSERT_FALSE(block.empty());
  writeFile(block, readFile(block).substr(0, 10));
  const std::string stop =
      "training stopped early, the model trained so far is saved: truncated or corrupt block "
      "file " +
      block + "\nseed= 1\n";
  const struct {
    std::vector<std::string> options;
    const char* quietVariable;  // FOREST_QUIET, or null for unset
  } cases[] = {{{}, nullptr}, {{"-q", "1"}, nullptr}, {{}, "1"}};
  for (const auto& c : cases) {
    const ScopedEnvironmentVariable quiet(
        "FOREST_QUIET",
        c.quietVariable ? std::optional<std::string>(c.quietVariable) : std::nullopt);
    const std::string model = dir_.file("model");
    fs::remove(model);
    const RunResult stopped = fit(c.options, model);
    SCOPED_TRACE(stopped.err);
    EXPECT_EQ(stopped.exitCode, 3);
    const bool quietRun = !c.options.empty() || c.quietVariable != nullptr;
    if (quietRun) {
      EXPECT_EQ(stopped.err, stop);
    } else {
      ASSERT_GE(stopped.err.size(), stop.size());
      EXPECT_EQ(stopped.err.substr(stopped.err.size() - stop.size()), stop);
    }
    EXPECT_NE(stopped.out.find("training error= "), std::string::npos) << stopped.out;
    EXPECT_GT(scoredAccuracy(dir_, model, "heart_scale.test"), 0.5);
  }
}

TEST_F(IndexedTrainingTest, ImbalancedTrainingReadsTheClassFileThatForestClassWrites) {
  // Seeded from the shuffle on: the accuracy bound holds for this run, not for every draw of a time
  // seed.
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  build("breast_cancer", 200, 10);
  RunResult missing = fit({"-U", "1", "-m", "200"}, dir_.file("model"));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, bootstrapWarning("10000", "200") + "cannot open class file " + index() +
                             "/classDir/class1: No such file or directory\n");

  RunResult written = run(programPath("forestClass"), {index(), "1"});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(written.out, index() + "/classDir/class1: 162 instances\n");
  EXPECT_FALSE(fs::exists(index() + "/classDir/class-1"));

  RunResult imbalanced = fit({"-U", "1", "-m", "200", "-b", "50", "-n", "10", "-r", "1", "-R", "0"},
                             dir_.file("model"));
  ASSERT_EQ(imbalanced.exitCode, 0) << imbalanced.err;
  EXPECT_NE(imbalanced.err.find("-------------------initialized\n"), std::string::npos);
  EXPECT_GE(scoredAccuracy(dir_, dir_.file("model"), "breast_cancer.test"), 0.95);
}

// The demo's imbalanced run searches whole trees (-r 1): a positive withdrawn as an outlier was
// found again by every search and added to the list once more, which outgrew the index and kept
// the run going to the -I cap. Each seed draws another shuffle and bootstrap.
TEST_F(IndexedTrainingTest, ImbalancedTrainingSearchingWholeTreesKeepsEachInstanceOnce) {
  for (const char* seedText : {"1", "2", "3", "5", "7", "8"}) {
    const ScopedEnvironmentVariable seed("FOREST_SEED", seedText);
    build("heart_scale", 100, 10, 100);
    ASSERT_EQ(run(programPath("forestClass"), {index(), "1", "-1"}).exitCode, 0);
    RunResult trained = fit({"-U", "1", "-m", "100", "-b", "40", "-n", "10", "-r", "1", "-R", "0"},
                            dir_.file("model"));
    ASSERT_EQ(trained.exitCode, 0) << trained.err;
    static const std::regex kListSize("\\|S\\|=([0-9]+)");
    int largest = 0;
    for (auto it = std::sregex_iterator(trained.err.begin(), trained.err.end(), kListSize);
         it != std::sregex_iterator(); ++it) {
      largest = std::max(largest, std::stoi((*it)[1]));
    }
    EXPECT_LE(largest, 216) << "seed " << seedText << "\n" << trained.err;
    std::smatch iterations;
    ASSERT_TRUE(std::regex_search(trained.out, iterations, std::regex("\niter= ([0-9]+)\n")))
        << trained.out;
    EXPECT_LT(std::stoi(iterations[1]), 100) << "seed " << seedText;
    EXPECT_TRUE(std::regex_search(trained.err, kLastCheckLine)) << trained.err;
    EXPECT_GE(scoredAccuracy(dir_, dir_.file("model"), "heart_scale.test"), 0.75) << seedText;
    fs::remove_all(index());
  }
}

// On dense data of large values without a bias, the first check of this run, from a small
// bootstrap, finds a model that puts two thirds of the positives beyond the truncation point,
// where the check counts no violator. The check takes a class written off as a fault and brings it
// back.
TEST_F(IndexedTrainingTest, ACheckBringsBackAClassTheModelWroteOff) {
  const ScopedEnvironmentVariable seed("FOREST_SEED", "2");
  writeClusteredClasses(dir_.file("train"), 4000, dir_.file("test"), 1000, 26, 1);
  ASSERT_EQ(run(programPath("forestGrow"), {dir_.file("train"), "400", "10", index()}).exitCode, 0);
  RunResult trained = fit({"-m", "400", "-b", "100", "-l", "22"}, dir_.file("model"));
  ASSERT_EQ(trained.exitCode, 0) << trained.err;
  EXPECT_NE(trained.err.find("check 1: the model misclassifies 94 of the 144 positive instances "
                             "beyond the truncation point; they join the relevant list\n"),
            std::string::npos)
      << trained.err;
  EXPECT_TRUE(std::regex_search(trained.err, kLastCheckLine)) << trained.err;
  // Predicting the negative class for every instance scores 0.968 here, -s 1 0.976.
  EXPECT_GT(scoredAccuracyOn(dir_, dir_.file("model"), dir_.file("test")), 0.968);
}

// A class the index does not hold is warned of as in training from the data file; the run still
// saves its model.
TEST_F(IndexedTrainingTest, AClassTheIndexDoesNotHoldIsWarnedOf) {
  build("heart_scale", 100, 10);
  RunResult absent = fit({"-l", "99", "-m", "100", "-b", "40"}, dir_.file("model"));
  ASSERT_EQ(absent.exitCode, 0) << absent.err;
  EXPECT_NE(absent.err.find("\nwarning: the training file " + index() +
                            " holds no instance of class 99 (-l)\n"),
            std::string::npos)
      << absent.err;
  EXPECT_TRUE(fs::exists(dir_.file("model")));
  RunResult inMemory = run(programPath("forestFit"),
                           {"-s", "1", "-l", "99", dir_.file("mixed"), dir_.file("memory.model")});
  ASSERT_EQ(inMemory.exitCode, 0) << inMemory.err;
  EXPECT_NE(inMemory.err.find("warning: the training file " + dir_.file("mixed") +
                              " holds no instance of class 99 (-l)\n"),
            std::string::npos)
      << inMemory.err;

  RunResult present = fit({"-l", "1", "-m", "100", "-b", "40"}, dir_.file("model"));
  ASSERT_EQ(present.exitCode, 0) << present.err;
  EXPECT_EQ(present.err.find("warning"), std::string::npos) << present.err;
}

// Each case: the arguments and the whole of standard error. Labels are whole numbers within 32
// bits, negative ones included; a usable command line then fails on the missing index.
TEST(ForestClassTest, NeedsAnIndexAndWholeNumberLabels) {
  const std::string usage = forest::usageText(forest::forestClassCommandLine());
  const std::string noIndex = "cannot open index metadata file somewhere/metainfo.txt\n";
  auto notALabel = [&](const std::string& text) {
    return "label must be a whole number from -2147483648 to 2147483647, not \"" + text + "\"\n" +
           usage;
  };
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"somewhere"}, usage},
      {{"somewhere", "one"}, notALabel("one")},
      {{"somewhere", "1", "1.5"}, notALabel("1.5")},
      {{"somewhere", "2147483648"}, notALabel("2147483648")},
      {{"somewhere", "1", ""}, notALabel("")},
      {{"-x", "somewhere", "1"}, "unknown option: -x\n" + usage},
      {{"somewhere", "1"}, noIndex},
      {{"somewhere", "-1", "+2", "-2147483648"}, noIndex},
  };
  for (const auto& c : cases) {
    RunResult result = run(programPath("forestClass"), c.args);
    EXPECT_EQ(result.exitCode, 1) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace

namespace {

// A model or trace written into the index, or over one of its files by another name, would
// destroy what training reads: refused before anything is written, the index left as it was.
TEST(IndexedOutputTest, AnOutputInsideTheIndexOrAliasingOneOfItsFilesIsRefused) {
  TempDir dir;
  const std::string index = dir.file("idx");
  ASSERT_EQ(run(programPath("forestGrow"), {dataPath("heart_scale"), "100", "3", index}).exitCode,
            0);
  ASSERT_EQ(run(programPath("forestClass"), {index, "1", "-1"}).exitCode, 0);
  fs::create_hard_link(index + "/tree0/blocks", dir.file("second"));
  fs::create_symlink(index + "/random", dir.file("alias"));
  const std::map<std::string, std::string> before = regularFilesBelow(index);
  struct Case {
    std::vector<std::string> options;
    std::string output;
    std::string input;  // what the message names as the input
  };
  const std::vector<Case> cases = {
      {{}, index + "/metainfo.txt", index + "/metainfo.txt"},
      {{"-l", "1"}, index + "/random", index + "/random"},
      {{"-l", "all"}, index + "/tree0/blocks", index + "/tree0/blocks"},
      {{"-U", "1"}, index + "/classDir/class1", index + "/classDir/class1"},
      {{}, index + "/tree1/../tree2/metainfo.txt", index + "/tree2/metainfo.txt"},
      {{}, index + "/new.model", index},
      {{"-t", "1"}, index + "/new.model", index},
      {{}, dir.file("second"), index + "/tree0/blocks"},
      {{}, dir.file("alias"), index + "/random"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {"-m", "100"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(index);
    args.push_back(c.output);
    const RunResult result = run(programPath("forestFit"), args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "the output " + c.output + " is the input " + c.input + "; not writing over it\n");
    EXPECT_TRUE(regularFilesBelow(index) == before);
  }
}

}  // namespace
