/*
 * Checks how forestFit's command line becomes a Param, and which texts answer a wrong one. Most
 * tests hand a list of words to parse(), which splits them by the program's own option letters,
 * interprets the result and returns success, Param and message together. Helpers that derive a
 * model file name, a trace directory name or a warning are called directly, some of them on a
 * parsed Param. The last group starts the built programs and compares exit code, both output
 * streams and written files. Messages are mostly compared whole, so rewording one in the parser
 * means changing it here too.
 */
#include "train/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/program_entry.h"
#include "support/test_support.h"

using namespace forest;

using testing_support::programPath;
using testing_support::run;

namespace {

// parseCommandLine on the words of a command line after the program name, split as runProgram
// splits it.
struct Parsed {
  // This field alone tells success from failure: an option without its value fails with an empty
  // message, so an empty message does not imply ok.
  bool ok;
  // Holds default-constructed values when splitting failed, because parseCommandLine is then not
  // called on it.
  Param param;
  std::string message;
};
// Takes the words by value since argv needs pointers to writable characters, which the string
// literals in the tests are not. The copy lives until the function returns, so the pointers stay
// valid through both steps.
Parsed parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  std::string program = "forestFit";
  argv.push_back(program.data());
  // The reference matters: a loop variable held by value would leave argv pointing into strings
  // destroyed after each pass. For {"-n5", "d"} argv ends up with three entries, the program name
  // first.
  for (std::string& w : words) argv.push_back(w.data());
  CommandLine line;
  Status split = splitCommandLine(static_cast<int>(argv.size()), argv.data(),
                                  forestFitInterface().optionLetters, &line);
  Parsed result;
  // A failed split is passed on as the result, so message comes from whichever of the two steps
  // failed first.
  Status parsed = split.isOk() ? parseCommandLine(line, &result.param) : split;
  result.ok = parsed.isOk();
  result.message = parsed.message();
  return result;
}

// The usage text is made from the option table that reads the options: every letter the program
// splits by has its line, with its value's name, and the solver lines come from the solver table.
TEST(CommandLineTest, UsageTextListsEveryOptionOfTheTable) {
  const std::string& usage = usageText();
  // rfind with start position 0 can match only at the beginning, so this is a prefix test; a match
  // further on gives npos instead of 0.
  EXPECT_EQ(usage.rfind("Usage: forestFit [options] training_file [model_file]\n", 0), 0u) << usage;
  const CommandLineText text = forestFitCommandLine();
  // The string is compared whole, so adding, removing or reordering a table entry has to be
  // followed here. M is among the letters although it is refused: that lets -M take its value and
  // get its own message, where a letter outside the list, such as x, is reported as an unknown
  // option.
  EXPECT_EQ(forestFitInterface().optionLetters, "sSlnrRTmiIecbMwUtBqvCVW");
  for (const OptionText& option : text.options) {
    // The leading newline and the closing " : " pin the search to the start of an option's own
    // entry, so a mention of the letter inside another option's description does not count.
    const std::string line = std::string("\n-") + option.letter + " " + option.value + " : ";
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
  EXPECT_NE(
      usage.find("\n\t1 -- L2-Loss Primal Trust-Region Newton-CG Method (default -e 0.001)\n"),
      std::string::npos);
  EXPECT_NE(usage.find("\n\t2 -- L2-Loss Dual Coordinate Descent (default -e 0.1)\n"),
            std::string::npos);
  for (const char* variable :
       {"FOREST_SEED=N", "FOREST_THREADS=N", "FOREST_QUIET=1", "FOREST_LINE_LIMIT=N"})
    EXPECT_NE(usage.find(std::string("\n") + variable + " : "), std::string::npos) << variable;
  // The texts that were wrong: typos, and -M, which is refused.
  for (const char* wrong : {"precsion", "Decent", "not complete"})
    EXPECT_EQ(usage.find(wrong), std::string::npos) << wrong;
  EXPECT_NE(usage.find("\n-M init_model : not supported"), std::string::npos);
  // One argument is the training file, the second the optional model file; the program's tests
  // below get the usage text with none and an "unexpected argument" message with three.
  EXPECT_EQ(forestFitInterface().minimumArguments, 1u);
  EXPECT_EQ(forestFitInterface().maximumArguments, 2u);
}

TEST(CommandLineTest, DefaultsWithOnlyATrainingPath) {
  Parsed r = parse({"train.txt"});
  ASSERT_TRUE(r.ok);
  const Param& q = r.param;
  EXPECT_EQ(q.method, Method::kIndexed);
  EXPECT_EQ(q.solver, Solver::kHingeDualCD);
  EXPECT_EQ(q.label, 1);
  EXPECT_EQ(q.select_num, 1000);
  EXPECT_EQ(q.ratio, 0.1);
  EXPECT_EQ(q.stop_ratio, 0.01);
  EXPECT_EQ(q.truncation, 1.0);
  EXPECT_EQ(q.memory, 10000000);
  EXPECT_EQ(q.inner_max_iter, 1000);
  EXPECT_EQ(q.outer_max_iter, 1000);
  // This is the tolerance of the default solver, not a constant of its own: with -S 1 the same
  // field becomes 0.001.
  EXPECT_EQ(q.epsilon, 0.1);
  EXPECT_EQ(q.cost, 1.0);
  EXPECT_EQ(q.boot_size, 10000);
  EXPECT_EQ(q.weight, 1.0);
  EXPECT_FALSE(q.imbalanced);
  // An absent value has to mean "no trace", because 0 and negative intervals are accepted settings
  // of -t.
  EXPECT_FALSE(q.trace_interval.has_value());
  // A negative bias stands for no bias term, which is why -B has an upper bound only.
  EXPECT_EQ(q.bias, -1.0);
  EXPECT_EQ(q.training_file, "train.txt");
  EXPECT_EQ(q.model_file, "train.txt.model");
}

TEST(CommandLineTest, EveryOptionSetsItsField) {
  // The values differ from the defaults, so an option that failed to reach its field would show.
  // -i and -I share the default 1000 and get 11 and 12, which also reveals a swap of the two. "-3"
  // after -l shows that a word starting with a dash is still taken as the value of the option
  // before it.
  Parsed r = parse({"-s", "1",   "-S", "2",  "-l", "-3", "-n", "50", "-r", "0.5",  "-R",   "0.25",
                    "-T", "0.5", "-m", "77", "-i", "11", "-I", "12", "-e", "0.02", "-c",   "3.5",
                    "-b", "99",  "-w", "2",  "-U", "3",  "-t", "60", "-B", "2.5",  "data", "out"});
  ASSERT_TRUE(r.ok) << r.message;
  const Param& q = r.param;
  EXPECT_EQ(q.method, Method::kCCCP);
  EXPECT_EQ(q.solver, Solver::kSquaredHingeDualCD);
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
  // The number given to -U is a switch, not a quantity: 3 turns it on and 0 turns it off.
  EXPECT_TRUE(parse({"-U", "3", "d"}).param.imbalanced);
  EXPECT_EQ(parse({"-l", "+1", "d"}).param.label, 1);
  EXPECT_EQ(parse({"-t", "-1", "d"}).param.trace_interval, -1.0);  // a snapshot at every hook
  EXPECT_EQ(parse({"-B", "-1e300", "d"}).param.bias, -1e300);      // no bias, however negative
  // -e defaults to the tolerance of the solver, wherever -S is given; a tolerance given counts.
  EXPECT_EQ(parse({"-S", "1", "d"}).param.epsilon, 0.001);
  EXPECT_EQ(parse({"-S", "2", "d"}).param.epsilon, 0.1);
  EXPECT_EQ(parse({"-S", "1", "-e", "0.5", "d"}).param.epsilon, 0.5);
  // If the solver's default were stored at the moment -S is read, it would replace the 0.5 given
  // earlier by 0.001. The default may therefore be filled in only where no -e was given.
  EXPECT_EQ(parse({"-e", "0.5", "-S", "1", "d"}).param.epsilon, 0.5);
  // The solver's default must not hide an unreadable -e: the value is still refused.
  EXPECT_FALSE(parse({"-S", "1", "-e", "x", "d"}).ok);
  // A lone "-" is an argument; "--" ends the options.
  EXPECT_EQ(parse({"-s", "1", "-"}).param.training_file, "-");
  Parsed dashed = parse({"--", "-n", "model"});
  EXPECT_EQ(dashed.param.training_file, "-n");
  EXPECT_EQ(dashed.param.model_file, "model");
}

TEST(CommandLineTest, PositionalArguments) {
  // After the training path nothing is an option: "-c" is the model file name.
  Parsed dash = parse({"data", "-c"});
  EXPECT_TRUE(dash.ok);
  EXPECT_EQ(dash.param.training_file, "data");
  EXPECT_EQ(dash.param.model_file, "-c");
  // The cost staying at its default confirms that the second word was not also read as an option.
  EXPECT_EQ(dash.param.cost, 1.0);
}

// Every option's range, at and beyond its bounds, and values that are not entirely a number of the
// option's kind. Each case is one option and value before the training path "d".
TEST(CommandLineTest, ValuesOutsideTheirRangeOrNotNumbersAreRefused) {
  const std::string whole = "a whole number from ";
  const std::string cost = "a finite number above 0 and at most 1e+280";
  // The message doubles as the expected outcome, so that a case needs no separate flag for
  // success.
  struct Case {
    std::string letter, value;
    std::string message;  // empty: accepted
  };
  // Where a range has a bound, the cases sit on it and just past it: 1e280 is accepted for -c and
  // 1.0000001e280 refused. 4294967306 is 2^32 + 10, which cut to 32 bits would become 10, a valid
  // -m; it must be refused, not wrapped. Unknown methods and solvers are reported as a dash plus
  // the word given, hence "--1" for -1 and a single "-" for an empty value.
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
    // Acceptance and message are checked apart, since a refusal with an empty message would
    // otherwise pass for an accepted value.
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
  // Zero means that no cross-validation was asked for; it cannot be typed as a fold count, as -v
  // starts at 2.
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
  EXPECT_EQ(indexed.param.method, Method::kIndexed);
  // And so does cross-validation, with the cost search.
  const Parsed indexedFolds = parse({"-v", "3", "-C", "1", "d"});
  EXPECT_TRUE(indexedFolds.ok) << indexedFolds.message;
  EXPECT_EQ(indexedFolds.param.folds, 3);
  EXPECT_EQ(indexedFolds.param.method, Method::kIndexed);
  // The first three cases hold a value that is wrong by itself. In the last three each value is
  // valid and the combination is refused: a cost search without folds has no accuracies to
  // compare, and a trace cannot follow the several models of -l all or -v.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"-s", "2", "-v", "1", "d"},
       "the number of cross-validation folds (-v) must be a whole number from 2 to 2147483647, not "
       "\"1\""},
      {{"-s", "2", "-l", "every", "d"},
       "the class label (-l) must be a whole number from -2147483648 to 2147483647, not \"every\""},
      {{"-s", "2", "-C", "x", "-v", "3", "d"},
       "the cost grid (-C) must be 1 (2^-6 ... 2^6), 0 (none) or low:high:step, the exponents of 2 "
       "from low to high in steps of step, not \"x\""},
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
  // Both factors lie within their own ranges in all the cases here, so only a check of the product
  // can refuse them. 1e200 times 1e80 reaches the bound of 1e280 and is accepted; 1e300 is finite
  // but beyond it; 1e400 overflows to inf; 1e-400 underflows to 0, which is no cost either.
  EXPECT_TRUE(parse({"-c", "1e200", "-w", "1e80", "d"}).ok);
  EXPECT_EQ(parse({"-c", "1e200", "-w", "1e100", "d"}).message,
            "the cost of positives (-c times -w) must be " + cost + ", not 1e+300");
  EXPECT_EQ(parse({"-c", "1e200", "-w", "1e200", "d"}).message,
            "the cost of positives (-c times -w) must be " + cost + ", not inf");
  EXPECT_EQ(parse({"-c", "1e-200", "-w", "1e-200", "d"}).message,
            "the cost of positives (-c times -w) must be " + cost + ", not 0");
}

// The grid is given in exponents, so limits apply at several levels: the exponents, the number of
// costs, each cost 2^e, and the largest cost times -w. At the last level 2^930, about 9.08e279, is
// a valid cost alone, but -w 2 doubles it to 1.815e280 and it is refused.
TEST(CommandLineTest, CostGridIsTheSwitchOrLowHighStep) {
  struct Case {
    std::string value;
    std::vector<double> costs;  // empty: refused with message
    std::string message;
  };
  const std::string form =
      "the cost grid (-C) must be 1 (2^-6 ... 2^6), 0 (none) or low:high:step, the exponents of 2 "
      "from low to high in steps of step, not ";
  // "-4:4:2" visits the exponents -4, -2, 0, 2 and 4, giving 1/16 to 16. "0:1.5:1" stops after 1,
  // because the next step, 2, would pass 1.5. "0:0.3:0.1" needs the rounding allowance: in doubles
  // three times 0.1 is slightly above 0.3, and a strict comparison would lose the last cost.
  // "0:1000:0.5" would hold 2001 costs, over the limit of 1000.
  const Case cases[] = {
      {"-4:4:2", {0.0625, 0.25, 1, 4, 16}, ""},
      {"-1:1:0.5", {0.5, std::exp2(-0.5), 1, std::exp2(0.5), 2}, ""},
      // High is reached where a step lands on it within rounding, and never passed.
      {"0:0.3:0.1", {1, std::exp2(0.1), std::exp2(0.2), std::exp2(0.3)}, ""},
      {"0:1.5:1", {1, 2}, ""},
      {"3:3:1", {8}, ""},
      {"+2:3:1", {4, 8}, ""},
      {"2:1:1", {}, "the cost grid (-C) goes up: its low exponent 2 is above its high exponent 1"},
      {"0:1:0", {}, "the step of the cost grid (-C) must be above 0, not 0"},
      {"0:1:-1", {}, "the step of the cost grid (-C) must be above 0, not -1"},
      {"0:1000:0.5", {}, "the cost grid (-C) 0:1000:0.5 holds more than 1000 costs"},
      {"-1100:-1000:1",
       {},
       "the exponents of the cost grid (-C) must lie from -1074 to 1023, not -1100:-1000:1"},
      // 2^940 is a double, but no cost of kCost.
      {"930:940:10",
       {},
       "a cost of the grid (-C) must be a finite number above 0 and at most 1e+280, not "
       "9.293855677986144e+282"},
      {"1:2", {}, form + "\"1:2\""},
      {"1:2:3:4", {}, form + "\"1:2:3:4\""},
      {"a:2:1", {}, form + "\"a:2:1\""},
      {"1:inf:1", {}, form + "\"1:inf:1\""},
      {"1::1", {}, form + "\"1::1\""},
      {" 1:2:1", {}, form + "\" 1:2:1\""},
  };
  for (const Case& c : cases) {
    // The folds are supplied because a cost search without them is refused with another message,
    // which would mask the one about the grid.
    const Parsed r = parse({"-v", "3", "-C", c.value, "d"});
    EXPECT_EQ(r.message, c.message) << c.value;
    // A refused case has no costs to compare; its message has been checked already.
    if (!r.ok) continue;
    EXPECT_TRUE(r.param.cost_search);
    const std::vector<double> costs = r.param.cost_grid.costs();
    // The size has to stop the test on a mismatch, as the loop below indexes both vectors with the
    // same k.
    ASSERT_EQ(costs.size(), c.costs.size()) << c.value;
    for (std::size_t k = 0; k < costs.size(); ++k)
      EXPECT_DOUBLE_EQ(costs[k], c.costs[k]) << c.value;
  }
  // A whole number is the switch of the default grid, whatever grid came before.
  const Parsed defaultGrid = parse({"-v", "3", "-C", "-2:2:1", "-C", "1", "d"});
  ASSERT_TRUE(defaultGrid.ok) << defaultGrid.message;
  // The exponents -6 to 6 in steps of 1 make 13 costs, the first being 2^-6 = 1/64. The earlier
  // -2:2:1 would have left 5.
  EXPECT_EQ(defaultGrid.param.cost_grid.costs().size(), 13u);
  EXPECT_EQ(defaultGrid.param.cost_grid.costs().front(), 1.0 / 64);
  // 0 switches the search off even though the folds are there.
  EXPECT_FALSE(parse({"-v", "3", "-C", "0", "d"}).param.cost_search);
  // An explicit grid turns the search on just as 1 does, so it needs the folds as well.
  EXPECT_EQ(parse({"-C", "0:1:1", "d"}).message,
            "the cost search (-C) compares cross-validation accuracies: give the folds (-v) too");
  // The grid's largest cost times -w is a cost too.
  EXPECT_EQ(parse({"-v", "3", "-C", "920:930:10", "-w", "2", "d"}).message,
            "the cost of positives (-C times -w) must be a finite number above 0 and at most "
            "1e+280, not 1.8152061871066688e+280");
}

TEST(CommandLineTest, ClassWeightsAreBalancedOrLabelWeightPairs) {
  const Parsed named = parse({"-W", "3:2.5,-1:0.5,7:1e3", "d"});
  ASSERT_TRUE(named.ok) << named.message;
  EXPECT_FALSE(named.param.balanced_class_weights);
  const std::vector<std::pair<int, double>> expected = {{-1, 0.5}, {3, 2.5}, {7, 1000}};
  // The pairs were typed in the order 3, -1, 7 and come back sorted by label, so the expected list
  // is in ascending order.
  EXPECT_EQ(named.param.class_weights.entries(), expected);
  EXPECT_EQ(named.param.class_weights.of(3), 2.5);
  EXPECT_EQ(named.param.class_weights.of(4), 1.0);
  const Parsed balanced = parse({"-W", "balanced", "d"});
  ASSERT_TRUE(balanced.ok) << balanced.message;
  EXPECT_TRUE(balanced.param.balanced_class_weights);
  // Balanced weights depend on how many instances each class has, which is not known while the
  // command line is read. Only the flag is set here, and the table stays empty.
  EXPECT_TRUE(balanced.param.class_weights.empty());
  EXPECT_TRUE(parse({"d"}).param.class_weights.empty());
  // The last -W counts.
  EXPECT_FALSE(parse({"-W", "balanced", "-W", "1:2", "d"}).param.balanced_class_weights);

  const std::string pairs =
      "the class weights (-W) must be balanced or label:weight pairs separated by commas, not ";
  const std::string above = "a finite number above 0";
  // A value is cut at the commas first, then each piece at its first colon: "1:2:3" is class 1
  // with the weight "2:3", and "2:1;3:1" is class 2 with the weight "1;3:1". A piece without a
  // readable label is quoted together with the whole value, so "1:2,," style gaps show as an empty
  // piece. Once the label is read, the message names the class. A class named twice is refused,
  // unlike a repeated option, where the last one counts.
  const std::pair<std::string, std::string> refused[] = {
      {"Balanced", pairs + "\"Balanced\" in \"Balanced\""},
      {"", pairs + "\"\" in \"\""},
      {"1", pairs + "\"1\" in \"1\""},
      {"1:2,", pairs + "\"\" in \"1:2,\""},
      {",1:2", pairs + "\"\" in \",1:2\""},
      {"1:2,,2:3", pairs + "\"\" in \"1:2,,2:3\""},
      {"x:2", pairs + "\"x:2\" in \"x:2\""},
      {"1.5:2", pairs + "\"1.5:2\" in \"1.5:2\""},
      {"1 :2", pairs + "\"1 :2\" in \"1 :2\""},
      {"1:", "the weight of class 1 (-W) must be " + above + ", not \"\""},
      {"1:2:3", "the weight of class 1 (-W) must be " + above + ", not \"2:3\""},
      {"2:0", "the weight of class 2 (-W) must be " + above + ", not \"0\""},
      {"2:-1", "the weight of class 2 (-W) must be " + above + ", not \"-1\""},
      {"2:inf", "the weight of class 2 (-W) must be " + above + ", not \"inf\""},
      {"2:nan", "the weight of class 2 (-W) must be " + above + ", not \"nan\""},
      {"2:1;3:1", "the weight of class 2 (-W) must be " + above + ", not \"1;3:1\""},
      {"2:1,3:1,2:4", "class 2 is given two weights (-W)"},
  };
  for (const auto& [value, message] : refused) {
    const Parsed r = parse({"-W", value, "d"});
    EXPECT_FALSE(r.ok) << value;
    EXPECT_EQ(r.message, message) << value;
  }

  // Each class's cost, times -w for positives, must be a cost.
  const std::string cost = "a finite number above 0 and at most 1e+280";
  // The same inclusive bound as for -c times -w: the product 1e280 is still a cost.
  EXPECT_TRUE(parse({"-c", "1e200", "-W", "1:1e80", "d"}).ok);
  EXPECT_EQ(parse({"-c", "1e200", "-W", "2:1,1:1e100", "d"}).message,
            "the cost of instances of class 1 (-c times -W) must be " + cost + ", not 1e+300");
  // Class 1 is the positive class here, being the default of -l, so all three factors apply. Any
  // two of them stay in range (1e240, 1e250 and 1e90); only the full product, 1e290, exceeds the
  // bound, and the message lists each factor that took part.
  EXPECT_EQ(
      parse({"-c", "1e200", "-w", "1e40", "-W", "1:1e50", "d"}).message,
      "the cost of positives of class 1 (-c times -w times -W) must be " + cost + ", not 1e+290");
  EXPECT_EQ(parse({"-c", "1e-200", "-W", "1:1e-200", "d"}).message,
            "the cost of instances of class 1 (-c times -W) must be " + cost + ", not 0");
}

TEST(CommandLineTest, CommandLineErrorsAreUnknownOptionsAndMissingValues) {
  EXPECT_EQ(parse({"-x", "1", "data"}).message, "unknown option: -x");
  EXPECT_EQ(parse({"--frobnicate", "data"}).message, "unknown option: --frobnicate");
  Parsed missing = parse({"data", "-c"});  // after the training path: the model file
  EXPECT_TRUE(missing.ok);
  // The word that was a model file name in the case above is an option here, since no training
  // path comes before it, and it lacks its value.
  Parsed noValue = parse({"-c"});
  EXPECT_FALSE(noValue.ok);
  EXPECT_EQ(noValue.message, "");  // the usage text alone
}

TEST(CommandLineTest, ProgramPrintsMessageAndUsageAndExitsWithOne) {
  const std::string& usage = usageText();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Without a message the error stream holds the usage text alone; otherwise the message and a
  // newline precede it. In "train -c 10" the word -c fills the place of the model file, so 10 is
  // the surplus argument, yet the hint still points at -c as the misplaced option. "train model
  // extra" contains nothing that looks like an option and gets no hint.
  const Case cases[] = {
      {{}, usage},
      {{"-c"}, usage},
      {{"-s", "1"}, usage},
      {{"-x", "1", "data"}, "unknown option: -x\n" + usage},
      {{"-s", "5", "data"}, "unknown selection method: -5\n" + usage},
      {{"-S", "-1", "data"}, "unknown solver: --1\n" + usage},
      {{"-m", "-4", "data"},
       "the memory limit (-m) must be a whole number from 1 to 2147483647, not \"-4\"\n" + usage},
      {{"-e", "abc", "-s", "2", "data"},
       "the tolerance (-e) must be a finite number above 0, not \"abc\"\n" + usage},
      {{"-M", "missing.model", "data"},
       "an initial model (-M) is not supported: training starts from the zero model\n" + usage},
      // Options after the arguments: the habit of other tools, which would otherwise train with
      // the defaults (C = 1 here) and say nothing.
      {{"-s", "2", "train", "model", "-c", "10"},
       "unexpected argument: -c\noptions come before the arguments: put -c before train\n" + usage},
      {{"-s", "2", "train", "-c", "10"},
       "unexpected argument: 10\noptions come before the arguments: put -c before train\n" + usage},
      {{"train", "model", "extra"}, "unexpected argument: extra\n" + usage},
  };
  for (const Case& c : cases) {
    testing_support::RunResult result = run(programPath("forestFit"), c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.err);
    // Complaints and usage go to the error stream, so a caller that captures standard output
    // receives nothing from a refused run.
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
  // The words themselves were valid, so the usage text does not follow this message, unlike the
  // refusals in the test above.
  EXPECT_EQ(result.err,
            data +
                " is a data file, not an index directory: train from it with -s 1 or -s 2, "
                "or build its index with forestGrow first\n");
  // The refusal has to come before the output is opened, or a failed run would leave a model file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("model")));
}

TEST(CommandLineTest, DefaultModelFileNames) {
  struct Case {
    std::string trainingFile, modelFile;
  };
  // The directory part is dropped, so the default model lands in the working directory rather than
  // beside the data. A trailing slash is ignored before the last component is taken: "/data/idx/"
  // gives "idx.model", not ".model".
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
  // The name joins the model file name, the numbers of the method and solver, the memory limit and
  // ".dir", so runs that differ in one of these get separate directories.
  EXPECT_EQ(traceDirectoryName(parse({"d"}).param), "d.model.s0.S0.m10000000.dir");
  EXPECT_EQ(traceDirectoryName(parse({"-s", "2", "-S", "1", "-m", "5", "x/train.txt"}).param),
            "train.txt.model.s2.S1.m5.dir");
  // A model file given by the user keeps its directory part, so the trace goes beside that model;
  // a default name carries no directory.
  EXPECT_EQ(traceDirectoryName(parse({"d", "out/m"}).param), "out/m.s0.S0.m10000000.dir");
}

}  // namespace

namespace {

// The bootstrap sample is held beside the cache only when training from the index: that is when
// one larger than the cache is warned of.
TEST(CommandLineTest, ABootstrapSampleLargerThanTheCacheIsWarnedOfFromTheIndexOnly) {
  EXPECT_EQ(bootstrapBeyondCacheWarning(parse({"-m", "1342", "d"}).param),
            "warning: the bootstrap sample (-b 10000) is larger than the instance cache (-m 1342): "
            "it is held in memory beside the cache while it trains, and only its relevant "
            "instances join the cache");
  // A sample exactly as large as the cache is not warned of: the comparison is strict.
  EXPECT_EQ(bootstrapBeyondCacheWarning(parse({"-m", "10000", "d"}).param), "");
  // Here the sample of 10000 is far above the limit of 100, and only the method keeps the warning
  // away.
  EXPECT_EQ(bootstrapBeyondCacheWarning(parse({"-s", "1", "-m", "100", "d"}).param), "");
}

// An unseeded run prints the seed it drew; given back as FOREST_SEED, it repeats the run byte for
// byte: the model of forestFit (coordinate descent draws its order) and forestMix's order.
TEST(CommandLineTest, ThePrintedSeedRepeatsTheRun) {
  testing_support::TempDir dir;
  const std::string data = testing_support::dataPath("heart_scale.train");
  const std::regex seedLine("(^|\n)seed= ([0-9]+)\n$");
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::size_t output;  // the position of the output file among them
  } runs[] = {{"forestFit", {"-s", "2", data, dir.file("fit")}, 3},
              {"forestMix", {data, dir.file("mix"), "50"}, 1}};
  for (const auto& r : runs) {
    // A FOREST_SEED set by whoever runs the tests would keep the first run from drawing a seed, so
    // the variable is passed as having no value.
    const testing_support::ScopedEnvironmentVariable unset("FOREST_SEED", std::nullopt);
    const testing_support::RunResult first = run(programPath(r.program), r.arguments);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The match refers to characters inside first.err without copying them, so first has to
    // outlive it. Group 2 holds the digits; group 1 is only the start of the line.
    std::smatch seed;
    ASSERT_TRUE(std::regex_search(first.err, seed, seedLine)) << r.program << ": " << first.err;
    const std::string output = testing_support::readFile(r.arguments[r.output]);
    const testing_support::ScopedEnvironmentVariable given("FOREST_SEED", seed[2].str());
    std::vector<std::string> again = r.arguments;
    // The second run writes to a file of its own. With a shared path, a run that wrote nothing
    // would be compared with the first run's leftover output and pass.
    again[r.output] += ".again";
    const testing_support::RunResult second = run(programPath(r.program), again);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // A seed that was given is printed as well, which shows that the second run took the value
    // from the environment.
    EXPECT_NE(second.err.find("seed= " + seed[2].str() + "\n"), std::string::npos) << second.err;
    EXPECT_EQ(testing_support::readFile(again[r.output]), output) << r.program;
  }
}

}  // namespace
