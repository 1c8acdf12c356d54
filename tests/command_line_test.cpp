#include "train/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "train/string_number.h"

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
    "-l label : which class to train (default 1)\n"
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
    "-t interval : save a model snapshot every interval seconds into the trace directory (default no trace)\n"
    "-B bias : if bias > 0, every instance gets one more feature of value bias, so the model learns an intercept "
    "(default -1, none)\n"
    "-V checks : before training from the index ends, check up to this many times every instance for violators the "
    "search missed (default 3; 0: no check)\n";

// parseCommandLine on the words of a command line after the program name.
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
  Parsed result;
  result.ok = parseCommandLine(static_cast<int>(argv.size()), argv.data(), &result.param, &result.message);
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
  EXPECT_EQ(q.thd, 1.0);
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
  Parsed r = parse({"-s", "1", "-S", "2", "-l", "-3", "-n", "50", "-r", "0.5", "-R", "0.25", "-T", "0.5",
                    "-m", "77", "-i", "11", "-I", "12", "-e", "0.02", "-c", "3.5", "-b", "99", "-M", "init",
                    "-w", "2", "-U", "3", "-t", "60", "-B", "2.5", "data", "out"});
  ASSERT_TRUE(r.ok) << r.message;
  const Param& q = r.param;
  EXPECT_EQ(q.method, 1);
  EXPECT_EQ(q.solver, 2);
  EXPECT_EQ(q.label, -3);
  EXPECT_EQ(q.select_num, 50);
  EXPECT_EQ(q.ratio, 0.5);
  EXPECT_EQ(q.stop_ratio, 0.25);
  EXPECT_EQ(q.thd, 0.5);
  EXPECT_EQ(q.memory, 77);
  EXPECT_EQ(q.inner_max_iter, 11);
  EXPECT_EQ(q.outer_max_iter, 12);
  EXPECT_EQ(q.epsilon, 0.02);
  EXPECT_EQ(q.cost, 3.5);
  EXPECT_EQ(q.boot_size, 99);
  EXPECT_EQ(q.init_model, "init");
  EXPECT_EQ(q.weight, 2.0);
  EXPECT_TRUE(q.imbalanced);
  ASSERT_TRUE(q.trace_interval.has_value());
  EXPECT_EQ(*q.trace_interval, 60.0);
  EXPECT_EQ(q.bias, 2.5);
  EXPECT_EQ(q.model_file, "out");
}

TEST(CommandLineTest, ValueConversionRules) {
  EXPECT_EQ(parse({"-nfoo", "5", "d"}).param.select_num, 5);  // only the second character counts
  EXPECT_EQ(parse({"-n", "abc", "d"}).param.select_num, 0);   // not a number: 0
  EXPECT_EQ(parse({"-n", "12abc", "d"}).param.select_num, 12);
  EXPECT_EQ(parse({"-T", "x", "d"}).param.thd, 0.0);
  EXPECT_FALSE(parse({"-U", "0", "d"}).param.imbalanced);
  EXPECT_TRUE(parse({"-U", "3", "d"}).param.imbalanced);
  EXPECT_EQ(parse({"-e", "-0.5", "d"}).param.epsilon, -0.5);  // a negative tolerance is allowed
  // The trust-region solver always runs at tolerance 0.001.
  EXPECT_EQ(parse({"-S", "1", "-e", "0.5", "d"}).param.epsilon, 0.001);
  EXPECT_EQ(parse({"-e", "0.5", "-S", "1", "d"}).param.epsilon, 0.001);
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

TEST(CommandLineTest, Errors) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{}, ""},
      {{"-c"}, ""},
      {{"-s", "1"}, ""},
      {{"-x", "1", "data"}, "unknown option: -x\n"},
      {{"-s", "3", "data"}, "unknown selection method: -3\n"},
      {{"-s", "-1", "data"}, "unknown selection method: --1\n"},
      {{"-S", "7", "data"}, "unknown solver: -7\n"},
      {{"-S", "-2", "data"}, "unknown solver: --2\n"},
      {{"-c", "0", "data"}, "the cost (-c) must be greater than 0\n"},
      {{"-c", "abc", "data"}, "the cost (-c) must be greater than 0\n"},
      {{"-w", "-1", "data"}, "the weight of positives (-w) must be greater than 0\n"},
      {{"-w", "nan", "data"}, "the weight of positives (-w) must be greater than 0\n"},
      {{"-m", "0", "data"}, "the memory limit (-m) must be at least 1\n"},
      {{"-B", "inf", "data"}, "the bias (-B) must be a finite number\n"},
      {{"-B", "-inf", "data"}, "the bias (-B) must be a finite number\n"},
  };
  for (const Case& c : cases) {
    Parsed r = parse(c.words);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(CommandLineTest, ProgramPrintsMessageAndUsageAndExitsWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, kUsage},
      {{"-c"}, kUsage},
      {{"-x", "1", "data"}, std::string("unknown option: -x\n") + kUsage},
      {{"-s", "5", "data"}, std::string("unknown selection method: -5\n") + kUsage},
      {{"-S", "-1", "data"}, std::string("unknown solver: --1\n") + kUsage},
      {{"-m", "-4", "data"}, std::string("the memory limit (-m) must be at least 1\n") + kUsage},
  };
  for (const Case& c : cases) {
    testing_support::RunResult result = run(programPath("forestFit"), c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

TEST(CommandLineTest, DefaultModelFileNames) {
  struct Case {
    std::string trainingFile, modelFile;
  };
  const Case cases[] = {
      {"train.txt", "train.txt.model"}, {"/data/train.txt", "train.txt.model"},
      {"dir/sub/data.txt", "data.txt.model"}, {"idx/", "idx.model"},
      {"/data/idx/", "idx.model"}, {"a/idx/", "idx.model"},
      {"data", "data.model"},
  };
  for (const Case& c : cases) EXPECT_EQ(defaultModelFileName(c.trainingFile), c.modelFile) << c.trainingFile;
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

TEST(CommandLineTest, StringPlusIntHasNoLengthLimit) {
  EXPECT_EQ(std::string("tree") + 12, "tree12");
  EXPECT_EQ(std::string("n") + -7, "n-7");
  EXPECT_EQ(std::string("node") + INT_MAX, "node2147483647");
  EXPECT_EQ(std::string("node") + INT_MIN, "node-2147483648");
}

}  // namespace
