/*
 * Checks how the forestScoreTrace program turns a series of model files into a table of error
 * rates over time, and how such a curve is drawn as an SVG picture. The fixture writes tiny test
 * and model files whose error rates follow from the label counts alone, runs the built program on
 * them as a child process and compares exit status and output text exactly. A separate test feeds
 * the snapshots of a real forestFit run to both forestScoreTrace and forestScore and expects the
 * same figures. Name parsing and degenerate curves are tested by direct calls, and pictures go
 * through an external converter when one is installed.
 */
#include "tools/trace_scorer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/tool_command_lines.h"
#include "tools/trace_plot.h"
#include "train/sample_model.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The time is read from the start of the last path component and ends at the first character that
// cannot continue a number: "3.5.model" gives 3.5 and "1e3x" gives 1000, since an exponent counts.
// Digits in a directory name are ignored, and a name with no leading number gives 0.
TEST(SnapshotTimeTest, LeadingNumberOfTheNameAfterTheLastSlash) {
  struct Case {
    const char* path;
    double time;
  };
  for (const Case& c :
       std::vector<Case>{{"37.020000", 37.02},
                         {"run.dir/2.000000", 2.0},
                         {"run.dir/0.153000-2", 0.153},  // a suffix is no part of the time
                         {"/a/b.5/12.250000", 12.25},
                         {"final", 0.0},
                         {"dir.7/final", 0.0},
                         {"3.5.model", 3.5},
                         {"1e3x", 1000.0}}) {
    EXPECT_DOUBLE_EQ(snapshotTime(c.path), c.time) << c.path;
  }
}

// A test file of `positives` lines "1 1:1" and `negatives` lines "-1 1:1", and models on feature 1.
class TraceScorerTest : public ::testing::Test {
 protected:
  // The file name is fixed, so a second call in the same test replaces the first file. Each
  // instance has the single feature 1:1, so its decision value is the model's weight w: all are
  // classified alike, and the error is negatives / total for w > 0 and positives / total for w <
  // 0.
  std::string writeTestFile(int positives, int negatives) {
    std::string text;
    for (int i = 0; i < positives + negatives; ++i) text += i < positives ? "1 1:1\n" : "-1 1:1\n";
    std::string path = dir_.file("test.txt");
    writeFile(path, text);
    return path;
  }
  // A model file for class 1 with weight w on feature 1; it misclassifies the negatives when w > 0.
  std::string writeModel(const std::string& name, double w) {
    // Names such as "t/3.500000" contain a directory that must exist before the file can be
    // written.
    fs::create_directories(fs::path(dir_.file(name)).parent_path());
    std::ostringstream text;
    text << "class: 1\n2\n1:" << w << " \n";
    writeFile(dir_.file(name), text.str());
    return dir_.file(name);
  }
  // Leaves the exit status unchecked, because the failure tests expect 1 where the others expect
  // 0.
  RunResult scoreTrace(const std::vector<std::string>& args) {
    return run(programPath("forestScoreTrace"), args);
  }

  // GoogleTest builds a new fixture for each test, so files written by one test never reach
  // another.
  TempDir dir_;
};

// With 975 positives and 25 negatives, a positive weight errs on 25 / 1000 = 0.025 and a negative
// one on 0.975. The models are passed out of order, and "final" has no number, so it is listed at
// time 0.
TEST_F(TraceScorerTest, PrintsOneLinePerModelSortedByTime) {
  std::string test = writeTestFile(975, 25);
  RunResult result = scoreTrace({test, writeModel("t/3.500000", 1), writeModel("t/12.250000", -1),
                                 writeModel("t/1.000000", 2), writeModel("t/final", -2)});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "time error\n0 0.975\n1 0.025\n3.5 0.025\n12.25 0.975\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(TraceScorerTest, EqualTimesKeepTheArgumentOrder) {
  std::string test = writeTestFile(10, 30);
  std::string good = writeModel("a/5.000000", -1), bad = writeModel("b/5.000000", 1);
  // Passing the same file twice must give two rows, so equal times are neither merged nor
  // reordered. The errors are 10 / 40 = 0.25 for weight -1 and 30 / 40 = 0.75 for weight 1.
  EXPECT_EQ(scoreTrace({test, good, bad, good}).out, "time error\n5 0.25\n5 0.75\n5 0.25\n");
  EXPECT_EQ(scoreTrace({test, bad, good}).out, "time error\n5 0.75\n5 0.25\n");
}

// A NaN compares false with every number, so a plain less-than on times would not be a valid sort
// order. The arguments start with "nan" to show that it still ends up last, after "inf".
TEST_F(TraceScorerTest, NamesThatAreNotNumbersSortAfterEveryTime) {
  std::string test = writeTestFile(10, 30);
  EXPECT_EQ(scoreTrace({test, writeModel("nan", 1), writeModel("2.000000", -1),
                        writeModel("inf", 1), writeModel("1.000000", 1)})
                .out,
            "time error\n1 0.75\n2 0.25\ninf 0.75\nnan 0.75\n");
}

TEST_F(TraceScorerTest, FailuresExitWithStatusOneAndTheirMessage) {
  std::string model = writeModel("1.000000", 1);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const std::string usage = usageText(forestScoreTraceTable().describe());
  // The returned path is not needed, since the cases below name test.txt themselves.
  writeTestFile(5, 4);
  writeFile(dir_.file("comments.txt"), "# no instance\n");
  writeFile(dir_.file("multi"), "classes: 1 2\nclass: 1\n2\n1:1 \nclass: 2\n2\n1:-1 \n");
  const std::vector<Case> cases = {
      {"no model", {dir_.file("test.txt")}, usage},
      {"plot option without value", {"-p"}, usage},
      {"plot option and no model", {"-p", dir_.file("p.svg"), dir_.file("test.txt")}, usage},
      {"unknown option",
       {"-x", dir_.file("p.svg"), dir_.file("test.txt"), model},
       "unknown option: -x\n" + usage},
      {"plot option after the test file, read as a model file",
       {dir_.file("test.txt"), "-p", dir_.file("p.svg")},
       "read model fails\n"},
      {"model that cannot be opened",
       {dir_.file("test.txt"), model, dir_.file("missing")},
       "read model fails\n"},
      {"multiclass model file",
       {dir_.file("test.txt"), model, dir_.file("multi")},
       dir_.file("multi") +
           ": a multiclass model file, where a single-class model file (\"class: <label>\") is "
           "needed\n"},
      {"test file without an instance", {dir_.file("comments.txt"), model}, "Wrong test file"},
      {"quiet switch of 2",
       {"-q", "2", dir_.file("test.txt"), model},
       "the quiet switch (-q) must be a whole number from 0 to 1, not \"2\"\n" + usage},
      {"test file and model file both standard input",
       {"-", model, "-"},
       "the test file and the model file cannot both be standard input (-)\n"},
      {"two model files from standard input",
       {dir_.file("test.txt"), "-", model, "-"},
       "standard input (-) can be only one of the model files\n"},
      {"test file that cannot be opened", {dir_.file("no-test.txt"), model}, "Wrong test file"},
  };
  for (const Case& c : cases) {
    RunResult result = scoreTrace(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    // Several cases put a good model before the bad one, so this also requires that neither the
    // header nor an earlier row is printed before the failure.
    EXPECT_EQ(result.out, "") << c.what;
  }
  // Checked once after all the cases: none of the failed runs that name p.svg may leave a picture
  // behind.
  EXPECT_FALSE(fs::exists(dir_.file("p.svg")));
}

TEST_F(TraceScorerTest, OneTestInstanceIsEnough) {
  RunResult result = scoreTrace({writeTestFile(0, 1), writeModel("0.500000", 1)});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "time error\n0.5 1\n");
}

// A model file "-" is read from standard input. -q 1 leaves only errors and the picture; a
// picture on standard output comes out alone, the table on standard error.
TEST_F(TraceScorerTest, ModelFromStandardInputQuietAndPictureOnStandardOutput) {
  const std::string test = writeTestFile(10, 30);
  const std::string good = writeModel("1.000000", -1);
  const std::string bad = writeModel("2.000000", 1);
  const RunResult fromInput = run(programPath("forestScoreTrace"), {test, bad, "-"}, "", good);
  ASSERT_EQ(fromInput.exitCode, 0) << fromInput.err;
  // "-" names no time: 0.
  EXPECT_EQ(fromInput.out, "time error\n0 0.25\n2 0.75\n");

  const RunResult table = scoreTrace({test, good, bad});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  const RunResult quiet = scoreTrace({"-q", "1", "-p", dir_.file("curve.svg"), test, good, bad});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  const std::string svg = readFile(dir_.file("curve.svg"));
  // rfind with position 0 can only match at the very start, which makes this a prefix test.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);

  const RunResult pictureOut = scoreTrace({"-p", "-", test, good, bad});
  ASSERT_EQ(pictureOut.exitCode, 0) << pictureOut.err;
  // Both runs must produce identical bytes, so the picture may not depend on where it is written.
  EXPECT_EQ(pictureOut.out, svg);
  EXPECT_EQ(pictureOut.err, table.out);
}

// Weight 0 gives every instance the decision value 0, so the labels come from the random
// tie-break. Only equality between two runs is checked, which needs the generator to start from
// the same state each time.
TEST_F(TraceScorerTest, ScoringIsRepeatableWhenDecisionValuesAreZero) {
  std::string test = writeTestFile(40, 60);
  std::vector<std::string> args = {test, writeModel("1.000000", 0), writeModel("2.000000", 0)};
  RunResult first = scoreTrace(args);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(scoreTrace(args).out, first.out);
}

// The full path: a traced forestFit run, every snapshot loads and scores as forestScore scores it.
TEST(TracedRunTest, SnapshotsHaveIncreasingTimesAndScoreAsForestScoreDoes) {
  TempDir dir;
  RunResult fit =
      run(programPath("forestFit"),
          {"-s", "2", "-S", "1", "-t", "-1", dataPath("digits.train"), dir.file("digits.model")});
  ASSERT_EQ(fit.exitCode, 0) << fit.err;
  fs::path trace = dir.file("digits.model.s2.S1.m10000000.dir");
  std::vector<std::string> snapshots;
  for (const auto& entry : fs::directory_iterator(trace))
    snapshots.push_back(entry.path().string());
  // Directory iteration has no defined order, and the rows are later compared by position, so the
  // snapshots are put in time order first.
  std::sort(snapshots.begin(), snapshots.end(), [](const std::string& a, const std::string& b) {
    return snapshotTime(a) < snapshotTime(b);
  });
  ASSERT_GE(snapshots.size(), 3u);
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    EXPECT_TRUE(isSnapshotName(fs::path(snapshots[i]).filename())) << snapshots[i];
    if (i > 0) {
      // Strictly increasing times leave no ties, so the table can list the snapshots in one order
      // only.
      EXPECT_LT(snapshotTime(snapshots[i - 1]), snapshotTime(snapshots[i]));
    }
  }

  // The zero model the run starts from decides every instance by the random tie-break; given first
  // it draws the same numbers as forestScore's own run.
  // The final model (time 0, given first) leads the table: ties keep the order of the arguments.
  std::vector<std::string> args = {dataPath("digits.test"), dir.file("digits.model")};
  args.insert(args.end(), snapshots.begin(), snapshots.end());
  RunResult table = run(programPath("forestScoreTrace"), args);
  ASSERT_EQ(table.exitCode, 0) << table.err;

  std::istringstream lines(table.out);
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header, "time error");
  std::vector<std::string> expected;
  for (const std::string& model : snapshots) {
    RunResult single =
        run(programPath("forestScore"), {dataPath("digits.test"), model, dir.file("predictions")});
    ASSERT_EQ(single.exitCode, 0) << model << single.err;
    std::ostringstream time;
    // Default stream formatting drops trailing zeros, as the table does: 2.000000 becomes "2".
    time << snapshotTime(model);
    // The prefix "0/1 error_rate= " is 16 characters long, so for "0/1 error_rate= 0.25" the line
    // end is at 20 and the 20 - 16 = 4 characters after the prefix are taken.
    expected.push_back(
        time.str() + " " +
        single.out.substr(std::string("0/1 error_rate= ").size(), single.out.find('\n') - 16));
  }
  std::vector<std::string> printed;
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), snapshots.size() + 1);
  RunResult final =
      run(programPath("forestScore"),
          {dataPath("digits.test"), dir.file("digits.model"), dir.file("predictions")});
  EXPECT_EQ(printed[0], "0 " + final.out.substr(16, final.out.find('\n') - 16));
  // With the final model's row removed, the remaining rows line up one to one with the snapshots.
  printed.erase(printed.begin());
  EXPECT_EQ(printed, expected);
}

// Converts svg to a PNG with rsvg-convert and checks that a picture of the SVG's size came out.
void expectRenders(const std::string& svgPath, const TempDir& dir) {
  // The skip and the ASSERT checks return from this function only; the calling test carries on
  // with its next statement.
  std::string converter = findOnPath("rsvg-convert");
  if (converter.empty())
    GTEST_SKIP() << "rsvg-convert (Debian package librsvg2-bin) is not installed";
  std::string png = dir.file(fs::path(svgPath).stem().string() + ".png");
  RunResult converted = run(converter, {"-o", png, svgPath});
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  std::string image = readFile(png);
  // Reading the height below touches bytes 20 to 23, so the image must be longer than that.
  ASSERT_GT(image.size(), 24u);
  EXPECT_EQ(image.substr(1, 3), "PNG");
  // PNG stores integers with the high byte first: 0, 0, 2, 208 is 2 * 256 + 208 = 720. The cast to
  // uint8_t keeps bytes above 127 from turning negative where char is signed.
  auto be32 = [&](std::size_t at) {
    return (unsigned(uint8_t(image[at])) << 24) | (unsigned(uint8_t(image[at + 1])) << 16) |
           (unsigned(uint8_t(image[at + 2])) << 8) | unsigned(uint8_t(image[at + 3]));
  };
  // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, which puts
  // the width at offset 16 and the height at 20.
  EXPECT_EQ(be32(16), 720u);  // width and height of the IHDR chunk
  EXPECT_EQ(be32(20), 450u);
}

TEST_F(TraceScorerTest, PlotOptionWritesARenderableSvgAndLeavesTheTableUnchanged) {
  std::string test = writeTestFile(30, 70);
  std::vector<std::string> models = {writeModel("0.000000", 1), writeModel("1.500000", 0.5),
                                     writeModel("4.000000", -1), writeModel("9.250000", -2)};
  std::vector<std::string> plain = {test};
  plain.insert(plain.end(), models.begin(), models.end());
  // The option has to come before the test file; after it, "-p" would be read as a model file.
  std::vector<std::string> plotted = {"-p", dir_.file("curve.svg")};
  plotted.insert(plotted.end(), plain.begin(), plain.end());
  RunResult table = scoreTrace(plain), withPlot = scoreTrace(plotted);
  ASSERT_EQ(withPlot.exitCode, 0) << withPlot.err;
  EXPECT_EQ(withPlot.out, table.out);
  std::string svg = readFile(dir_.file("curve.svg"));
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("training time (seconds)"), std::string::npos);
  expectRenders(dir_.file("curve.svg"), dir_);
}

TEST(TracePlotTest, DegenerateCurvesStillDrawAPicture) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<TracePoint> points;
    int circles;
  };
  // These curves leave an axis without extent or without any point. The point whose time is NaN is
  // left out, hence one circle for two points. Near 1e17 neighbouring doubles are 16 apart, so the
  // last case spans just two representable steps.
  const std::vector<Case> cases = {
      {"single", {{3.0, 5}}, 1},
      {"all_zero_error", {{0.0, 0}, {1.0, 0}}, 2},
      {"same_time", {{2.0, 1}, {2.0, 3}}, 2},
      {"not_a_number", {{1.0, 1}, {nan, 4}}, 1},
      {"empty", {}, 0},
      {"close_large_times", {{1e17, 1}, {1e17 + 32, 2}}, 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    TraceScores scores;
    scores.instancesScored = 10;
    scores.points = c.points;
    std::string svg = traceSvg(scores);
    std::size_t circles = 0;
    for (std::size_t at = svg.find("<circle"); at != std::string::npos;
         at = svg.find("<circle", at + 1))
      ++circles;
    EXPECT_EQ(circles, static_cast<std::size_t>(c.circles)) << c.name;
    // A division of zero by zero while scaling a flat axis would show up as the text "nan" in a
    // coordinate.
    EXPECT_EQ(svg.find("nan"), std::string::npos) << c.name;
    std::string path = dir.file(std::string(c.name) + ".svg");
    ASSERT_TRUE(writeTracePlot(scores, path).isOk());
    expectRenders(path, dir);
  }
}

}  // namespace
