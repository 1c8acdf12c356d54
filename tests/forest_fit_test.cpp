// End-to-end runs of forestFit on the shared data sets and on files written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "model/linear_svm.h"
#include "support/test_support.h"
#include "train/training_data.h"

using namespace forest;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

RunResult forestFit(const std::vector<std::string>& args, const std::string& workDir = "") {
  return run(programPath("forestFit"), args, workDir);
}

// Share of the instances of testFile that the model file classifies correctly.
double accuracy(const std::string& modelFile, const std::string& testFile) {
  LinearSVM model(1000);
  Status loaded = model.load(modelFile);
  EXPECT_TRUE(loaded.isOk()) << loaded.message();
  if (!loaded.isOk()) return 0;
  TrainingData test;
  EXPECT_TRUE(test.read(testFile).isOk());
  int correct = 0;
  for (Instance* x : test.instances()) correct += model.predict(x) * model.y(x) > 0 ? 1 : 0;
  return static_cast<double>(correct) / test.instances().size();
}

// The summary at the end of standard output.
const std::regex kSummary(
    "\ntrain time= [0-9]+[.][0-9]{3}\niter= [0-9]+\n#SV= [0-9]+\nobj= [-0-9.e+]+\ntraining error= "
    "[0-9.e-]+\n$");

// A copy of a shared training set in which every fifth instance (20%) has its class flipped.
std::string flippedCopy(const TempDir& dir, const std::string& set) {
  std::string text = readFile(dataPath(set));
  std::string out;
  std::size_t start = 0;
  for (int line = 0; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    std::string row = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    std::size_t blank = row.find(' ');
    int label = std::stoi(row.substr(0, blank));
    if (line % 5 == 2) label = label == 1 ? -1 : 1;
    out += std::to_string(label) + row.substr(blank) + "\n";
  }
  std::string path = dir.file(set + ".flipped");
  writeFile(path, out);
  return path;
}

struct Target {
  std::string set;
  int label;
  double hingeAccuracy, squaredAccuracy;  // of the reference solver on the test set
};
const Target kTargets[] = {
    {"heart_scale", 1, 0.8148, 0.7963},
    {"breast_cancer", 1, 0.9912, 0.9912},
    {"digits", 1, 0.9778, 0.9750},
    {"digits", 3, 0.9889, 0.9861},
};

TEST(ForestFitTest, TrainsWithoutRelaxationToTheReferenceAccuracy) {
  // A fixed seed: with the time as seed, about one run in twelve of digits -l 3 -S 0 meets the
  // 1000-pass limit of -s 2 before the tolerance and writes no converged mark.
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  TempDir dir;
  for (const Target& t : kTargets) {
    for (const char* solver : {"0", "2"}) {
      SCOPED_TRACE(t.set + " -l " + std::to_string(t.label) + " -S " + solver);
      std::string model = dir.file("model");
      RunResult r = forestFit({"-s", "2", "-S", solver, "-e", "0.01", "-l", std::to_string(t.label),
                               dataPath(t.set + ".train"), model});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_TRUE(std::regex_search(r.out, kSummary)) << r.out;
      EXPECT_NE(r.err.find('*'), std::string::npos);  // the converged mark
      double reference = std::string(solver) == "0" ? t.hingeAccuracy : t.squaredAccuracy;
      // Two test rows of heart_scale are 3.7%; the larger sets allow less.
      double rows = t.set == "heart_scale" ? 2.0 / 54 : 2.0 / 360;
      if (t.set == "breast_cancer") rows = 2.0 / 114;
      EXPECT_NEAR(accuracy(model, dataPath(t.set + ".test")), reference, rows + 1e-4);
    }
  }
}

// The value of a summary line "name= value".
double summaryValue(const std::string& out, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("\n" + name + "= ([^\n]+)\n"))) return -1;
  return std::stod(m[1]);
}

TEST(ForestFitTest, SummaryGivesTheObjectiveAndTheTrainingErrorOfTheModel) {
  TempDir dir;
  const std::string train = dataPath("heart_scale.train");
  RunResult r = forestFit({"-s", "2", train, dir.file("model")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  LinearSVM model(1000);
  ASSERT_TRUE(model.load(dir.file("model")).isOk());
  TrainingData data;
  ASSERT_TRUE(data.read(train).isOk());
  double hinge = 0;
  for (Instance* x : data.instances()) hinge += std::max(0.0, 1 - model.y(x) * model.predict(x));
  const double primal = 0.5 * model.squaredNormW() + hinge;  // cost 1
  EXPECT_NEAR(summaryValue(r.out, "obj"), primal, 1e-5 * primal);
  EXPECT_NEAR(summaryValue(r.out, "training error"), 1 - accuracy(dir.file("model"), train), 1e-6);
}

// A cost is refused where even the objective of the zero model would overflow; the largest one
// taken trains to a finite objective and a model that loads, with each solver.
TEST(ForestFitTest, TheLargestCostGivesAFiniteObjectiveALargerOneIsRefused) {
  TempDir dir;
  const std::string train = dataPath("heart_scale.train");
  const RunResult refused = forestFit({"-s", "2", "-c", "1e308", train, dir.file("model")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
            "the cost (-c) must be a finite number above 0 and at most 1e+280, not \"1e308\"");
  EXPECT_FALSE(fs::exists(dir.file("model")));
  for (const char* solver : {"0", "1", "2"}) {
    const RunResult r =
        forestFit({"-s", "2", "-S", solver, "-c", "1e280", train, dir.file("model")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const double objective = summaryValue(r.out, "obj");
    EXPECT_TRUE(std::isfinite(objective) && objective > 1e280) << solver << ": " << r.out;
    accuracy(dir.file("model"), train);  // the model loads: every weight is finite
  }
}

TEST(ForestFitTest, QuietWritesOnlyErrorsAndTheSummary) {
  TempDir dir;
  const std::string train = dataPath("heart_scale.train");
  // The trust-region solver draws no random numbers: the runs train alike.
  RunResult loud = forestFit({"-s", "1", "-S", "1", train, dir.file("loud")});
  RunResult option = forestFit({"-s", "1", "-S", "1", "-q", "1", train, dir.file("option")});
  RunResult environment;
  {
    const ScopedEnvironmentVariable quiet("FOREST_QUIET", "1");
    environment = forestFit({"-s", "1", "-S", "1", train, dir.file("environment")});
  }
  ASSERT_EQ(loud.exitCode, 0) << loud.err;
  EXPECT_NE(loud.out.find("|out|= "), std::string::npos);
  EXPECT_NE(loud.out.find("iter  1 act "), std::string::npos);
  EXPECT_NE(loud.err.find("outer loop ended after "), std::string::npos) << loud.err;
  for (const RunResult* quiet : {&option, &environment}) {
    ASSERT_EQ(quiet->exitCode, 0) << quiet->err;
    // Quiet leaves the summary: the results, and the seed on standard error.
    EXPECT_TRUE(std::regex_match(quiet->err, std::regex("seed= [0-9]+\n"))) << quiet->err;
    EXPECT_TRUE(std::regex_match(quiet->out,
                                 std::regex("\ntrain time= [0-9]+[.][0-9]{3}\niter= [0-9]+\nobj= "
                                            "[-0-9.e+]+\ntraining error= [0-9.e-]+\n")))
        << quiet->out;
    // Quiet changes what is written, not what is trained.
    EXPECT_EQ(quiet->out.substr(quiet->out.find("\niter=")),
              loud.out.substr(loud.out.find("\niter=")));
  }
  // Errors still reach standard error.
  RunResult failed = forestFit({"-q", "1", "-s", "1", dir.file("missing"), dir.file("m")});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find(dir.file("missing")), std::string::npos) << failed.err;
}

TEST(ForestFitTest, ModelFilesAreTheSameForOneAndFourThreads) {
  // The coordinate descent solvers draw their pass orders from the generator: one seed for all
  // runs.
  setenv("FOREST_SEED", "7", 1);
  const std::vector<std::vector<std::string>> options = {{"-s", "2", "-S", "0"},
                                                         {"-s", "2", "-S", "1"},
                                                         {"-s", "2", "-S", "2"},
                                                         {"-s", "1", "-S", "1", "-I", "5"}};
  for (const std::vector<std::string>& option : options) {
    for (const char* set : {"digits.train", "breast_cancer.train"}) {
      SCOPED_TRACE("-s " + option[1] + " -S " + option[3] + " " + set);
      TempDir dir;
      std::string models[2], summaries[2];
      for (int k = 0; k < 2; ++k) {
        setenv("FOREST_THREADS", k == 0 ? "1" : "4", 1);
        std::vector<std::string> args = option;
        args.insert(args.end(), {dataPath(set), dir.file("model" + std::to_string(k))});
        RunResult r = forestFit(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        models[k] = readFile(dir.file("model" + std::to_string(k)));
        summaries[k] = r.out.substr(r.out.find("\niter="));
      }
      EXPECT_EQ(models[1], models[0]);
      EXPECT_EQ(summaries[1], summaries[0]);
    }
  }
  unsetenv("FOREST_THREADS");
  unsetenv("FOREST_SEED");
}

TEST(ForestFitTest, TheTrustRegionSolverStopsAtTheToleranceOfE) {
  TempDir dir;
  const std::string train = dataPath("digits.train");
  RunResult loose = forestFit({"-s", "2", "-S", "1", "-e", "0.5", train, dir.file("loose")});
  RunResult tight = forestFit({"-s", "2", "-S", "1", "-e", "0.001", train, dir.file("tight")});
  RunResult byDefault = forestFit({"-s", "2", "-S", "1", train, dir.file("default")});
  for (const RunResult* r : {&loose, &tight, &byDefault}) ASSERT_EQ(r->exitCode, 0) << r->err;
  EXPECT_LT(valueAfter(loose.out, "iter"), valueAfter(tight.out, "iter"));
  EXPECT_NE(readFile(dir.file("loose")), readFile(dir.file("tight")));
  // 0.001 is the solver's default.
  EXPECT_EQ(readFile(dir.file("default")), readFile(dir.file("tight")));
}

TEST(ForestFitTest, ABadThreadCountIsAnErrorNamingTheVariable) {
  TempDir dir;
  setenv("FOREST_THREADS", "0", 1);
  RunResult r = forestFit({"-s", "2", "-S", "1", dataPath("heart_scale.train"), dir.file("model")});
  unsetenv("FOREST_THREADS");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("FOREST_THREADS"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("model")));
}

TEST(ForestFitTest, WithoutRelaxationStopsAtTheInnerIterationLimit) {
  // -B 100 makes heart_scale need far more than 20 passes: -i 20 ends the run, without the mark.
  TempDir dir;
  RunResult r = forestFit(
      {"-s", "2", "-B", "100", "-i", "20", dataPath("heart_scale.train"), dir.file("model")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\niter= 20\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find('*'), std::string::npos);
}

TEST(ForestFitTest, CCCPRelaxationPrintsStatisticsAndResistsFlippedLabels) {
  TempDir dir;
  // Training is seeded with the time, so the models differ from run to run: on breast_cancer the
  // ramp loss wins by several test rows, on heart_scale (54 test rows) by about one, so there it
  // may tie or lose a single row without being wrong.
  const struct {
    const char* set;
    int slackRows;
  } cases[] = {{"breast_cancer", 0}, {"heart_scale", 1}};
  for (const auto& [set, slackRows] : cases) {
    SCOPED_TRACE(set);
    std::string noisy = flippedCopy(dir, std::string(set) + ".train");
    RunResult ramp = forestFit({"-s", "1", noisy, dir.file("ramp")});
    ASSERT_EQ(ramp.exitCode, 0) << ramp.err;
    const std::regex statistics(
        "^\\|out\\|= [0-9]+, \\|SV\\|=[0-9]+, obj=[-0-9.e+]+, 0/1 error=[-0-9.e+]+$");
    std::size_t lines = 0;
    std::istringstream out(ramp.out);
    for (std::string line; std::getline(out, line) && !line.empty(); ++lines) {
      EXPECT_TRUE(std::regex_match(line, statistics)) << line;
    }
    // The settling rule is off in this method: the loop runs to the relaxation's fixed point, whose
    // selection (a statistics line of its own) ends it, long before -I.
    const int iterations = static_cast<int>(valueAfter(ramp.out, "iter"));
    EXPECT_LT(iterations, 100);
    EXPECT_EQ(lines, static_cast<std::size_t>(iterations) + 1);
    EXPECT_NE(
        ramp.err.find("outer loop ended after " + std::to_string(iterations) + " iterations: "),
        std::string::npos)
        << ramp.err;
    EXPECT_TRUE(std::regex_search(ramp.out, kSummary));

    ASSERT_EQ(forestFit({"-s", "2", noisy, dir.file("plain")}).exitCode, 0);
    std::string test = dataPath(std::string(set) + ".test");
    // Compared in test rows, not as fractions, so that a tie is a tie.
    TrainingData rows;
    ASSERT_TRUE(rows.read(test).isOk());
    const double testRows = static_cast<double>(rows.instances().size());
    const long rampCorrect = std::lround(accuracy(dir.file("ramp"), test) * testRows);
    const long plainCorrect = std::lround(accuracy(dir.file("plain"), test) * testRows);
    EXPECT_GE(rampCorrect + slackRows, plainCorrect);
  }
}

TEST(ForestFitTest, CCCPBootstrapTakesTheWholeFileWhenItIsSmaller) {
  TempDir dir;
  std::string train = dataPath("heart_scale.train");
  // With no outer iteration the model is the bootstrap model: ten instances give at most ten
  // support vectors, a bootstrap larger than the file gives those of the whole file.
  RunResult small = forestFit({"-s", "1", "-I", "0", "-b", "10", train, dir.file("small")});
  RunResult all = forestFit({"-s", "1", "-I", "0", "-b", "100000", train, dir.file("all")});
  ASSERT_EQ(small.exitCode, 0);
  ASSERT_EQ(all.exitCode, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(small.out, m, std::regex("#SV= ([0-9]+)")));
  EXPECT_LE(std::stoi(m[1]), 10);
  ASSERT_TRUE(std::regex_search(all.out, m, std::regex("#SV= ([0-9]+)")));
  EXPECT_GT(std::stoi(m[1]), 50);
  EXPECT_TRUE(std::regex_search(all.out, std::regex("\niter= 0\n")));
}

TEST(ForestFitTest, DefaultModelFileLandsInTheWorkingDirectory) {
  TempDir dir;
  RunResult r = forestFit({"-s", "2", dataPath("heart_scale.train")}, dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Nothing else is left behind: the model file was written through a temporary file and renamed.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"heart_scale.train.model"});
  std::string model = readFile(dir.file("heart_scale.train.model"));
  EXPECT_EQ(model.rfind("class: 1\n14\n", 0), 0u);
}

TEST(ForestFitTest, FailuresNameTheFileAndWriteNoModel) {
  TempDir dir;
  writeFile(dir.file("comments"), "# only a comment\n");
  writeFile(dir.file("broken"), "1 1:0.5\n1 2:x\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-s", "2", dir.file("missing")},
       "cannot open the training file " + dir.file("missing") + "\n"},
      {{"-s", "1", dir.file("comments")},
       "the training file " + dir.file("comments") + " holds no instance\n"},
      {{"-s", "2", dir.file("broken")}, dir.file("broken") + ":2: "},
      {{"-s", "2", dataPath("heart_scale.train"), dir.file("no/such/dir/model")},
       dir.file("no/such/dir/model")},
  };
  for (const Case& c : cases) {
    RunResult r = forestFit(c.args, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().extension(), "") << entry.path();  // no *.model, no temporary file
  }
}

TEST(ForestFitTest, WarnsWhenTheTrainedClassIsMissingOrAlone) {
  TempDir dir;
  writeFile(dir.file("ones"), "1 1:0.5\n1 1:1 2:1\n");
  RunResult none = forestFit({"-s", "2", "-l", "7", dataPath("heart_scale.train"), dir.file("m7")});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_NE(none.err.find("warning: the training file " + dataPath("heart_scale.train") +
                          " holds no instance of class 7 (-l)\n"),
            std::string::npos)
      << none.err;
  EXPECT_TRUE(fs::exists(dir.file("m7")));
  RunResult alone = forestFit({"-s", "1", dir.file("ones"), dir.file("m1")});
  EXPECT_EQ(alone.exitCode, 0);
  EXPECT_NE(alone.err.find("warning: every instance of the training file " + dir.file("ones") +
                           " is of class 1 (-l)\n"),
            std::string::npos)
      << alone.err;
  // A correct -l warns about nothing.
  RunResult fine = forestFit({"-s", "2", dataPath("heart_scale.train"), dir.file("m")});
  EXPECT_EQ(fine.err.find("warning"), std::string::npos);
}

TEST(ForestFitTest, ReplacesAnExistingModelFileWhole) {
  TempDir dir;
  std::string model = dir.file("m");
  writeFile(model, std::string(100000, 'x'));
  ASSERT_EQ(forestFit({"-s", "2", dataPath("heart_scale.train"), model}).exitCode, 0);
  std::string text = readFile(model);
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(ForestFitTest, TraceOptionWritesSnapshotsIntoTheTraceDirectory) {
  TempDir dir;
  // A negative interval takes a snapshot at every hook: after each coordinate-descent pass.
  const auto started = std::chrono::steady_clock::now();
  RunResult r =
      forestFit({"-s", "2", "-t", "-1", dataPath("digits.train"), "m"}, dir.path().string());
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  fs::path trace = dir.path() / "m.s2.S0.m10000000.dir";
  ASSERT_TRUE(fs::is_directory(trace));
  std::set<double> times;
  int snapshots = 0;
  for (const auto& entry : fs::directory_iterator(trace)) {
    ++snapshots;
    LinearSVM snapshot(10);
    EXPECT_TRUE(snapshot.load(entry.path().string()).isOk());
    times.insert(std::strtod(entry.path().filename().c_str(), nullptr));
  }
  EXPECT_GE(snapshots, 2);
  // The names are the real training times: distinct, and none beyond the time the run took.
  EXPECT_EQ(times.size(), static_cast<std::size_t>(snapshots));
  EXPECT_LE(*times.rbegin(), wallSeconds);
  EXPECT_TRUE(fs::exists(dir.file("m")));
}

}  // namespace

namespace {

// A feature index of two thousand million would ask for 16 GB of weights over every index below
// it; training works on the two indices that occur instead, so it runs in a process limited to 1 GB
// of address space, and the model file and its trace snapshots keep the original indices.
// (AddressSanitizer builds run without the limit and check the memory accesses instead.)
TEST(ForestFitTest, AFeatureIndexOfTwoThousandMillionTrainsInLittleMemory) {
  TempDir dir;
  writeFile(dir.file("wide.txt"), "1 2000000000:1\n-1 1:1\n");
  const RunResult result = runInLimitedAddressSpace(
      1000000000, "forestFit",
      {"-s", "2", "-q", "1", "-t", "1", dir.file("wide.txt"), dir.file("wide.model")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(dir.file("wide.model")), "class: 1\n2000000001\n1:-1 2000000000:1 \n");
  const fs::path trace = dir.path() / "wide.model.s2.S0.m10000000.dir";
  ASSERT_TRUE(fs::is_directory(trace));
  for (const auto& entry : fs::directory_iterator(trace)) {
    EXPECT_EQ(firstLines(readFile(entry.path().string()), 2), "class: 1\n2000000001\n");
  }
}

}  // namespace
