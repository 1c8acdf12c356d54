#include "train/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "common/program_entry.h"
#include "support/test_support.h"

using namespace forest;

using testing_support::programPath;
using testing_support::run;

namespace {

const char kUsage[] =
    "Usage: forestFit [options] training_file [model_file]\n"
    "options:\n"
    "-s method : set optimization method (default 0)\n"
    "\t0 -- relaxation solved by indexed block minimization\n"
    "\t1 -- CCCP relaxation\n"
    "\t2 -- no relaxation \n"
    "-S solver : set solver for inner optimization (default 0)\n"
    "\t0 -- L1-Loss Dual Coordinate Descent\n"
    "\t1 -- L2-Loss Primal Trust-Region Newton-CG Method\n"
    "\t2 -- L2-Loss Dual Coordinate Decent\n"
    "-l label : which class to train; all trains every class against the rest (default 1)\n"
    "-n select_num : number of selected instance per iteration (default 1000)\n"
    "-r ratio : index tree explore ratio (default 0.1)\n"
    "-R stop_ratio : precsion < R, stop traverse (default 0.01)\n"
    "-T thd : error threshold of inlier (default 1)\n"
    "-m memory : limit of memory usage, unit # instances (default 10000000)\n"
    "-i inner max_iter : set max inner iteration (default 1000)\n"
    "-I outer max_iter : set max outer iteration (default 1000)\n"
    "-e epsilon : set tolerance of termination criteria (default dual:0.1, primal:0.001)\n"
    "-c cost : set cost (default 1)\n"
    "-b boot_size : bootstrap size (default 10000)\n"
    "-M init_model : initial model file (learned from the same index) [not complete!!]\n"
    "-w weight : weight of positive (default 1)\n"
    "-U : use imbalanced training (few positive samples, default 0)\n"
    "-t interval : save a model snapshot every interval seconds into the trace directory (default "
    "no trace)\n"
    "-B bias : if bias > 0, every instance gets one more feature of value bias, so the model "
    "learns an intercept "
    "(default -1, none)\n"
    "-q quiet : 1 writes only errors and the summary; FOREST_QUIET=1 does the same (default 0)\n"
    "-v folds : cross-validation in folds folds; writes no model (default 0, none)\n"
    "-C search : 1 cross-validates every cost 2^-6 ... 2^6 and prints the best (needs -v; default "
    "0)\n"
    "-V checks : before training from the index ends, check up to this many times every instance "
    "for violators the search missed (default 3; 0: no check)\n";

// parseCommandLine on the words of a command line after the program name, split as runProgram
// splits it.
struct Parsed {
  bool ok;
  Param param;
  std::string message;
};
Parsed parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  std::string program = "forestFit";
  argv.push_back(program.data());
  for (std::string& w : words) argv.push_back(w.data());
  CommandLine line;
  Status split = splitCommandLine(static_cast<int>(argv.size()), argv.data(),
                                  forestFitInterface().optionLetters, &line);
  Parsed result;
  Status parsed = split.isOk() ? parseCommandLine(line, &result.param) : split;
  result.ok = parsed.isOk();
  result.message = parsed.message();
  return result;
}

TEST(CommandLineTest, UsageTextIsExact) { EXPECT_EQ(usageText(), kUsage); }

TEST(CommandLineTest, DefaultsWithOnlyATrainingPath) {
  Parsed r = parse({"train.txt"});
  ASSERT_TRUE(r.ok);
  const Param& q = r.param;
  EXPECT_EQ(q.method, 0);
  EXPECT_EQ(q.solver, 0);
  EXPECT_EQ(q.label, 1);
  EXPECT_EQ(q.select_num, 1000);
  EXPECT_EQ(q.ratio, 0.1);
  EXPECT_EQ(q.stop_ratio, 0.01);
  EXPECT_EQ(q.truncation, 1.0);
  EXPECT_EQ(q.memory, 10000000);
  EXPECT_EQ(q.inner_max_iter, 1000);
  EXPECT_EQ(q.outer_max_iter, 1000);
  EXPECT_EQ(q.epsilon, 0.1);
  EXPECT_EQ(q.cost, 1.0);
  EXPECT_EQ(q.boot_size, 10000);
  EXPECT_EQ(q.weight, 1.0);
  EXPECT_FALSE(q.imbalanced);
  EXPECT_FALSE(q.trace_interval.has_value());
  EXPECT_EQ(q.bias, -1.0);
  EXPECT_EQ(q.training_file, "train.txt");
  EXPECT_EQ(q.model_file, "train.txt.model");
}

TEST(CommandLineTest, EveryOptionSetsItsField) {
  Parsed r = parse({"-s", "1",   "-S", "2",  "-l", "-3", "-n", "50", "-r", "0.5",  "-R",   "0.25",
                    "-T", "0.5", "-m", "77", "-i", "11", "-I", "12", "-e", "0.02", "-c",   "3.5",
                    "-b", "99",  "-w", "2",  "-U", "3",  "-t", "60", "-B", "2.5",  "data", "out"});
  ASSERT_TRUE(r.ok) << r.message;
  const Param& q = r.param;
  EXPECT_EQ(q.method, 1);
  EXPECT_EQ(q.solver, 2);
  EXPECT_EQ(q.label, -3);
  EXPECT_EQ(q.select_num, 50);
  EXPECT_EQ(q.ratio, 0.5);
  EXPECT_EQ(q.stop_ratio, 0.25);
  EXPECT_EQ(q.truncation, 0.5);
  EXPECT_EQ(q.memory, 77);
  EXPECT_EQ(q.inner_max_iter, 11);
  EXPECT_EQ(q.outer_max_iter, 12);
  EXPECT_EQ(q.epsilon, 0.02);
  EXPECT_EQ(q.cost, 3.5);
  EXPECT_EQ(q.boot_size, 99);
  EXPECT_EQ(q.weight, 2.0);
  EXPECT_TRUE(q.imbalanced);
  ASSERT_TRUE(q.trace_interval.has_value());
  EXPECT_EQ(*q.trace_interval, 60.0);
  EXPECT_EQ(q.bias, 2.5);
  EXPECT_EQ(q.model_file, "out");
}

TEST(CommandLineTest, OptionRules) {
  EXPECT_EQ(parse({"-n5", "d"}).param.select_num, 5);  // the value may follow the letter
  EXPECT_EQ(parse({"-n", "5", "-n", "7", "d"}).param.select_num, 7);  // the last one counts
  EXPECT_FALSE(parse({"-U", "0", "d"}).param.imbalanced);
  EXPECT_TRUE(parse({"-U", "3", "d"}).param.imbalanced);
  EXPECT_EQ(parse({"-l", "+1", "d"}).param.label, 1);
  EXPECT_EQ(parse({"-t", "-1", "d"}).param.trace_interval, -1.0);  // a snapshot at every hook
  EXPECT_EQ(parse({"-B", "-1e300", "d"}).param.bias, -1e300);      // no bias, however negative
  // The trust-region solver's tolerance is 0.001 unless -e gives one, before or after -S.
  EXPECT_EQ(parse({"-S", "1", "d"}).param.epsilon, 0.001);
  EXPECT_EQ(parse({"-S", "1", "-e", "0.5", "d"}).param.epsilon, 0.5);
  EXPECT_EQ(parse({"-e", "0.5", "-S", "1", "d"}).param.epsilon, 0.5);
  EXPECT_EQ(parse({"-e", "0.1", "-S", "1", "d"}).param.epsilon, 0.1);
  EXPECT_FALSE(parse({"-S", "1", "-e", "x", "d"}).ok);
  // A lone "-" is an argument; "--" ends the options.
  EXPECT_EQ(parse({"-s", "1", "-"}).param.training_file, "-");
  Parsed dashed = parse({"--", "-n", "model"});
  EXPECT_EQ(dashed.param.training_file, "-n");
  EXPECT_EQ(dashed.param.model_file, "model");
}

TEST(CommandLineTest, PositionalArguments) {
  Parsed extra = parse({"data", "out", "extra"});
  EXPECT_TRUE(extra.ok);
  EXPECT_EQ(extra.param.training_file, "data");
  EXPECT_EQ(extra.param.model_file, "out");
  // After the training path nothing is an option: "-c" is the model file name.
  Parsed dash = parse({"data", "-c", "2"});
  EXPECT_TRUE(dash.ok);
  EXPECT_EQ(dash.param.training_file, "data");
  EXPECT_EQ(dash.param.model_file, "-c");
  EXPECT_EQ(dash.param.cost, 1.0);
}

// Every option's range, at and beyond its bounds, and values that are not entirely a number of the
// option's kind. Each case is one option and value before the training path "d".
TEST(CommandLineTest, ValuesOutsideTheirRangeOrNotNumbersAreRefused) {
  const std::string whole = "a whole number from ";
  const std::string cost = "a finite number above 0 and at most 1e+280";
  struct Case {
    std::string letter, value;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"-s", "2", ""},
      {"-s", "3", "unknown selection method: -3"},
      {"-s", "-1", "unknown selection method: --1"},
      {"-s", "one", "unknown selection method: -one"},
      {"-s", "1.0", "unknown selection method: -1.0"},
      {"-S", "0", ""},
      {"-S", "7", "unknown solver: -7"},
      {"-S", "-2", "unknown solver: --2"},
      {"-S", "", "unknown solver: -"},
      {"-l", "-2147483648", ""},
      {"-l", "2147483648",
       "the class label (-l) must be " + whole + "-2147483648 to 2147483647, not \"2147483648\""},
      {"-l", "1x",
       "the class label (-l) must be " + whole + "-2147483648 to 2147483647, not \"1x\""},
      {"-n", "1", ""},
      {"-n", "0",
       "the number of instances selected per iteration (-n) must be " + whole +
           "1 to 2147483647, not \"0\""},
      {"-n", "-5",
       "the number of instances selected per iteration (-n) must be " + whole +
           "1 to 2147483647, not \"-5\""},
      {"-n", "12abc",
       "the number of instances selected per iteration (-n) must be " + whole +
           "1 to 2147483647, not \"12abc\""},
      {"-n", " 5",
       "the number of instances selected per iteration (-n) must be " + whole +
           "1 to 2147483647, not \" 5\""},
      {"-r", "1", ""},
      {"-r", "0",
       "the explore ratio (-r) must be a finite number above 0 and at most 1, not \"0\""},
      {"-r", "1.5",
       "the explore ratio (-r) must be a finite number above 0 and at most 1, not \"1.5\""},
      {"-R", "0", ""},
      {"-R", "1", ""},
      {"-R", "-0.1", "the stop ratio (-R) must be a number from 0 to 1, not \"-0.1\""},
      {"-R", "nan", "the stop ratio (-R) must be a number from 0 to 1, not \"nan\""},
      {"-T", "1e-9", ""},
      {"-T", "0", "the inlier threshold (-T) must be a finite number above 0, not \"0\""},
      {"-T", "-1", "the inlier threshold (-T) must be a finite number above 0, not \"-1\""},
      {"-T", "nan", "the inlier threshold (-T) must be a finite number above 0, not \"nan\""},
      {"-T", "x", "the inlier threshold (-T) must be a finite number above 0, not \"x\""},
      {"-m", "2147483647", ""},
      {"-m", "0", "the memory limit (-m) must be " + whole + "1 to 2147483647, not \"0\""},
      {"-m", "4294967306",
       "the memory limit (-m) must be " + whole + "1 to 2147483647, not \"4294967306\""},
      {"-m", "1e6", "the memory limit (-m) must be " + whole + "1 to 2147483647, not \"1e6\""},
      {"-i", "1", ""},
      {"-i", "0", "the inner iteration limit (-i) must be " + whole + "1 to 2147483647, not \"0\""},
      {"-I", "0", ""},
      {"-I", "-1",
       "the outer iteration limit (-I) must be " + whole + "0 to 2147483647, not \"-1\""},
      {"-e", "1e-300", ""},
      {"-e", "0", "the tolerance (-e) must be a finite number above 0, not \"0\""},
      {"-e", "-1", "the tolerance (-e) must be a finite number above 0, not \"-1\""},
      {"-e", "nan", "the tolerance (-e) must be a finite number above 0, not \"nan\""},
      {"-e", "abc", "the tolerance (-e) must be a finite number above 0, not \"abc\""},
      {"-c", "1e280", ""},
      {"-c", "0", "the cost (-c) must be " + cost + ", not \"0\""},
      {"-c", "inf", "the cost (-c) must be " + cost + ", not \"inf\""},
      {"-c", "1e400", "the cost (-c) must be " + cost + ", not \"1e400\""},
      // Costs whose objective, even that of the zero model, would overflow.
      {"-c", "1e308", "the cost (-c) must be " + cost + ", not \"1e308\""},
      {"-c", "1.0000001e280", "the cost (-c) must be " + cost + ", not \"1.0000001e280\""},
      {"-b", "1", ""},
      {"-b", "-3", "the bootstrap size (-b) must be " + whole + "1 to 2147483647, not \"-3\""},
      {"-M", "init.model",
       "an initial model (-M) is not supported: training starts from the zero model"},
      {"-w", "0.5", ""},
      {"-w", "-1", "the weight of positives (-w) must be a finite number above 0, not \"-1\""},
      {"-w", "nan", "the weight of positives (-w) must be a finite number above 0, not \"nan\""},
      {"-U", "yes",
       "the imbalanced switch (-U) must be " + whole + "-2147483648 to 2147483647, not \"yes\""},
      {"-t", "0", ""},
      {"-t", "nan", "the snapshot interval (-t) must be a finite number, not \"nan\""},
      {"-B", "1000000", ""},
      {"-B", "1e300", "the bias (-B) must be a finite number at most 1e+06, not \"1e300\""},
      {"-B", "inf", "the bias (-B) must be a finite number at most 1e+06, not \"inf\""},
      {"-B", "-inf", "the bias (-B) must be a finite number at most 1e+06, not \"-inf\""},
      {"-B", "one", "the bias (-B) must be a finite number at most 1e+06, not \"one\""},
      {"-q", "1", ""},
      {"-q", "on",
       "the quiet switch (-q) must be " + whole + "-2147483648 to 2147483647, not \"on\""},
  };
  for (const Case& c : cases) {
    Parsed r = parse({c.letter, c.value, "d"});
    EXPECT_EQ(r.ok, c.message.empty()) << c.letter << " " << c.value;
    EXPECT_EQ(r.message, c.message) << c.letter << " " << c.value;
  }
}

TEST(CommandLineTest, EveryClassFoldsAndCostSearch) {
  Parsed all = parse({"-s", "2", "-l", "all", "-v", "5", "-C", "1", "d"});
  ASSERT_TRUE(all.ok) << all.message;
  EXPECT_TRUE(all.param.all_classes);
  EXPECT_EQ(all.param.folds, 5);
  EXPECT_TRUE(all.param.cost_search);
  const Parsed defaults = parse({"d"});
  EXPECT_FALSE(defaults.param.all_classes);
  EXPECT_EQ(defaults.param.folds, 0);
  EXPECT_FALSE(defaults.param.cost_search);
  // A label given after "all" trains that class alone again: the last value counts.
  const Parsed last = parse({"-s", "1", "-l", "all", "-l", "4", "d"});
  EXPECT_FALSE(last.param.all_classes);
  EXPECT_EQ(last.param.label, 4);
  // Every class trains from an index too (the default method).
  const Parsed indexed = parse({"-l", "all", "d"});
  EXPECT_TRUE(indexed.ok) << indexed.message;
  EXPECT_TRUE(indexed.param.all_classes);
  EXPECT_EQ(indexed.param.method, 0);
  // And so does cross-validation, with the cost search.
  const Parsed indexedFolds = parse({"-v", "3", "-C", "1", "d"});
  EXPECT_TRUE(indexedFolds.ok) << indexedFolds.message;
  EXPECT_EQ(indexedFolds.param.folds, 3);
  EXPECT_EQ(indexedFolds.param.method, 0);
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"-s", "2", "-v", "1", "d"},
       "the number of cross-validation folds (-v) must be a whole number from 2 to 2147483647, not "
       "\"1\""},
      {{"-s", "2", "-l", "every", "d"},
       "the class label (-l) must be a whole number from -2147483648 to 2147483647, not \"every\""},
      {{"-s", "2", "-C", "x", "-v", "3", "d"},
       "the cost search switch (-C) must be a whole number from -2147483648 to 2147483647, not "
       "\"x\""},
      {{"-s", "1", "-C", "1", "d"},
       "the cost search (-C) compares cross-validation accuracies: give the folds (-v) too"},
      {{"-s", "1", "-l", "all", "-t", "1", "d"},
       "a model trace (-t) follows one model: it cannot go with -l all or -v"},
      {{"-s", "1", "-v", "2", "-t", "1", "d"},
       "a model trace (-t) follows one model: it cannot go with -l all or -v"},
  };
  for (const auto& [words, message] : refused) EXPECT_EQ(parse(words).message, message) << words[1];
}

TEST(CommandLineTest, PositivesCostTheProductOfCostAndWeight) {
  const std::string cost = "a finite number above 0 and at most 1e+280";
  EXPECT_TRUE(parse({"-c", "1e200", "-w", "1e80", "d"}).ok);
  EXPECT_EQ(parse({"-c", "1e200", "-w", "1e100", "d"}).message,
            "the cost of positives (-c times -w) must be " + cost + ", not 1e+300");
  EXPECT_EQ(parse({"-c", "1e200", "-w", "1e200", "d"}).message,
            "the cost of positives (-c times -w) must be " + cost + ", not inf");
  EXPECT_EQ(parse({"-c", "1e-200", "-w", "1e-200", "d"}).message,
            "the cost of positives (-c times -w) must be " + cost + ", not 0");
}

TEST(CommandLineTest, CommandLineErrorsAreUnknownOptionsAndMissingValues) {
  EXPECT_EQ(parse({"-x", "1", "data"}).message, "unknown option: -x");
  EXPECT_EQ(parse({"--frobnicate", "data"}).message, "unknown option: --frobnicate");
  Parsed missing = parse({"data", "-c"});  // after the training path: the model file
  EXPECT_TRUE(missing.ok);
  Parsed noValue = parse({"-c"});
  EXPECT_FALSE(noValue.ok);
  EXPECT_EQ(noValue.message, "");  // the usage text alone
}

TEST(CommandLineTest, ProgramPrintsMessageAndUsageAndExitsWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, kUsage},
      {{"-c"}, kUsage},
      {{"-s", "1"}, kUsage},
      {{"-x", "1", "data"}, std::string("unknown option: -x\n") + kUsage},
      {{"-s", "5", "data"}, std::string("unknown selection method: -5\n") + kUsage},
      {{"-S", "-1", "data"}, std::string("unknown solver: --1\n") + kUsage},
      {{"-m", "-4", "data"},
       std::string(
           "the memory limit (-m) must be a whole number from 1 to 2147483647, not \"-4\"\n") +
           kUsage},
      {{"-e", "abc", "-s", "2", "data"},
       std::string("the tolerance (-e) must be a finite number above 0, not \"abc\"\n") + kUsage},
      {{"-M", "missing.model", "data"},
       std::string(
           "an initial model (-M) is not supported: training starts from the zero model\n") +
           kUsage},
  };
  for (const Case& c : cases) {
    testing_support::RunResult result = run(programPath("forestFit"), c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

// The habit of other trainers, a data file with the default method, gets a message that says
// what to do instead.
TEST(CommandLineTest, ADataFileForTheIndexedMethodIsNamedAsSuch) {
  const std::string data = testing_support::dataPath("heart_scale.train");
  testing_support::TempDir dir;
  testing_support::RunResult result = run(programPath("forestFit"), {data, dir.file("model")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            data +
                " is a data file, not an index directory: train from it with -s 1 or -s 2, "
                "or build its index with forestGrow first\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("model")));
}

TEST(CommandLineTest, DefaultModelFileNames) {
  struct Case {
    std::string trainingFile, modelFile;
  };
  const Case cases[] = {
      {"train.txt", "train.txt.model"},
      {"/data/train.txt", "train.txt.model"},
      {"dir/sub/data.txt", "data.txt.model"},
      {"idx/", "idx.model"},
      {"/data/idx/", "idx.model"},
      {"a/idx/", "idx.model"},
      {"data", "data.model"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(defaultModelFileName(c.trainingFile), c.modelFile) << c.trainingFile;
  // No length limit.
  std::string longName(5000, 'x');
  EXPECT_EQ(defaultModelFileName("/d/" + longName), longName + ".model");
}

TEST(CommandLineTest, TraceDirectoryName) {
  EXPECT_EQ(traceDirectoryName(parse({"d"}).param), "d.model.s0.S0.m10000000.dir");
  EXPECT_EQ(traceDirectoryName(parse({"-s", "2", "-S", "1", "-m", "5", "x/train.txt"}).param),
            "train.txt.model.s2.S1.m5.dir");
  EXPECT_EQ(traceDirectoryName(parse({"d", "out/m"}).param), "out/m.s0.S0.m10000000.dir");
}

}  // namespace
