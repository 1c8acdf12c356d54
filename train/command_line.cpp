#include "train/command_line.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "common/number_format.h"

namespace forest {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The ranges of the options (the README lists them by option).
constexpr WholeNumberRange kAnyWholeNumber{};
constexpr WholeNumberRange kAtLeastZero{0, INT_MAX};
// -v: every fold is trained on the others, so there must be another.
constexpr WholeNumberRange kAtLeastTwo{2, INT_MAX};
constexpr NumberRange kAnyFiniteNumber{};
constexpr NumberRange kAboveZero{0, kInfinity, false, true};
// -c, and -c times -w: the objective of the zero model, where training starts, is the sum of the
// instances' costs. Under 2^31 instances, each costing at most 2^31 times -c (-U weighs the
// positives by the share of negatives), 1e280 keeps that sum below 2^62 * 1e280 = 4.6e298, short of
// the largest double by a factor that leaves room for the norm term.
constexpr NumberRange kCost{0, 1e280, false, true};
// -r: the share of a tree one search may visit; more than all of it means nothing more.
constexpr NumberRange kAboveZeroAtMostOne{0, 1, false, true};
// -R: a precision, found over visited instances.
constexpr NumberRange kFraction{0, 1, true, true};
// -B: a larger bias value dominates the norm of every instance so far that the other weights
// vanish and the dual solvers crawl (on heart_scale, -B 100 already takes 167302 passes).
constexpr NumberRange kBias{-kInfinity, 1e6, true, true};

// The option letters, in the order of the usage text; each takes a value.
const char kOptionLetters[] = "sSlnrRTmiIecbMwUtBqvCV";

// Reads the method or solver number of -s or -S; its range is checked once all options are read.
Status readChoice(const std::string& unknown, const std::string& value, int* choice) {
  const std::optional<int> parsed = parseWholeNumber(value);
  if (!parsed) return Status::error(unknown + value);
  *choice = *parsed;
  return Status::ok();
}

Status applyOption(char letter, const std::string& value, Param* param) {
  switch (letter) {
    case 's':
      return readChoice("unknown selection method: -", value, &param->method);
    case 'S':
      return readChoice("unknown solver: -", value, &param->solver);
    case 'l':
      param->all_classes = value == "all";
      if (param->all_classes) return Status::ok();
      return readArgument("the class label (-l)", value, kAnyWholeNumber, &param->label);
    case 'n':
      return readArgument("the number of instances selected per iteration (-n)", value,
                          kPositiveWholeNumber, &param->select_num);
    case 'r':
      return readArgument("the explore ratio (-r)", value, kAboveZeroAtMostOne, &param->ratio);
    case 'R':
      return readArgument("the stop ratio (-R)", value, kFraction, &param->stop_ratio);
    case 'T':
      return readArgument("the inlier threshold (-T)", value, kAboveZero, &param->truncation);
    case 'm':
      return readArgument("the memory limit (-m)", value, kPositiveWholeNumber, &param->memory);
    case 'i':
      return readArgument("the inner iteration limit (-i)", value, kPositiveWholeNumber,
                          &param->inner_max_iter);
    case 'I':
      return readArgument("the outer iteration limit (-I)", value, kAtLeastZero,
                          &param->outer_max_iter);
    case 'e':
      return readArgument("the tolerance (-e)", value, kAboveZero, &param->epsilon);
    case 'c':
      return readArgument("the cost (-c)", value, kCost, &param->cost);
    case 'b':
      return readArgument("the bootstrap size (-b)", value, kPositiveWholeNumber,
                          &param->boot_size);
    case 'M':
      // Dual coordinate descent cannot start from a given w: its dual variables would not match.
      return Status::error(
          "an initial model (-M) is not supported: training starts from the zero model");
    case 'w':
      return readArgument("the weight of positives (-w)", value, kAboveZero, &param->weight);
    case 'U': {
      int imbalanced = 0;
      const Status read =
          readArgument("the imbalanced switch (-U)", value, kAnyWholeNumber, &imbalanced);
      param->imbalanced = imbalanced != 0;
      return read;
    }
    case 't': {
      double interval = 0;
      const Status read =
          readArgument("the snapshot interval (-t)", value, kAnyFiniteNumber, &interval);
      if (read.isOk()) param->trace_interval = interval;
      return read;
    }
    case 'B':
      return readArgument("the bias (-B)", value, kBias, &param->bias);
    case 'q': {
      int quiet = 0;
      const Status read = readArgument("the quiet switch (-q)", value, kAnyWholeNumber, &quiet);
      param->quiet = quiet != 0;
      return read;
    }
    case 'v':
      return readArgument("the number of cross-validation folds (-v)", value, kAtLeastTwo,
                          &param->folds);
    case 'C': {
      int search = 0;
      const Status read =
          readArgument("the cost search switch (-C)", value, kAnyWholeNumber, &search);
      param->cost_search = search != 0;
      return read;
    }
    case 'V':
      return readArgument("the number of checks (-V)", value, kAtLeastZero, &param->checks);
    default:
      return Status::error(std::string("unknown option: -") + letter);
  }
}

}  // namespace

const std::string& usageText() {
  static const std::string text =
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
      "-t interval : save a model snapshot every interval seconds into the trace directory "
      "(default no trace)\n"
      "-B bias : if bias > 0, every instance gets one more feature of value bias, so the model "
      "learns "
      "an intercept (default -1, none)\n"
      "-q quiet : 1 writes only errors and the summary; FOREST_QUIET=1 does the same (default 0)\n"
      "-v folds : cross-validation in folds folds; writes no model (default 0, none)\n"
      "-C search : 1 cross-validates every cost 2^-6 ... 2^6 and prints the best (needs -v; "
      "default 0)\n"
      "-V checks : before training from the index ends, check up to this many times every instance "
      "for violators the search missed (default 3; 0: no check)\n";
  return text;
}

ProgramInterface forestFitInterface() {
  return {"forestFit", usageText(), UsageStream::kStandardError, kOptionLetters, 1, "training"};
}

Status parseCommandLine(const CommandLine& line, Param* param) {
  for (const auto& [letter, value] : line.options) {
    const Status applied = applyOption(letter, value, param);
    if (!applied.isOk()) return applied;
  }
  if (param->method < 0 || param->method > 2) {
    return Status::error("unknown selection method: -" + std::to_string(param->method));
  }
  if (param->solver < 0 || param->solver > 2)
    return Status::error("unknown solver: -" + std::to_string(param->solver));
  // The primal solver's own default tolerance, unless -e gives one.
  const bool toleranceGiven = std::any_of(line.options.begin(), line.options.end(),
                                          [](const auto& option) { return option.first == 'e'; });
  if (param->solver == 1 && !toleranceGiven) param->epsilon = 0.001;

  if (line.arguments.empty()) return Status::error("");
  param->training_file = line.arguments[0];
  // A second argument is the model file even when it begins with '-'; more are ignored.
  param->model_file =
      line.arguments.size() > 1 ? line.arguments[1] : defaultModelFileName(param->training_file);

  if (param->cost_search && param->folds == 0) {
    return Status::error(
        "the cost search (-C) compares cross-validation accuracies: give the folds (-v) too");
  }
  if (param->trace_interval && (param->all_classes || param->folds > 0)) {
    return Status::error("a model trace (-t) follows one model: it cannot go with -l all or -v");
  }

  // Both costs are in range on their own; positives cost their product, which must be one too.
  const double positiveCost = param->cost * param->weight;
  if (!(positiveCost > kCost.low && positiveCost <= kCost.high)) {
    return Status::error("the cost of positives (-c times -w) must be " + describeRange(kCost) +
                         ", not " + formatDouble(positiveCost));
  }
  return Status::ok();
}

Status checkTrainingPath(const Param& param) {
  std::error_code error;
  if (param.method != 0 || !std::filesystem::is_regular_file(param.training_file, error))
    return Status::ok();
  return Status::error(param.training_file +
                       " is a data file, not an index directory: train from it with -s 1 or -s 2, "
                       "or build its index with forestGrow first");
}

std::string defaultModelFileName(const std::string& trainingFile) {
  std::string path = trainingFile;
  // An index directory given with a trailing slash names its last component.
  if (!path.empty() && path.back() == '/') path.pop_back();
  return lastPathComponent(path) + ".model";
}

std::string traceDirectoryName(const Param& param) {
  return param.model_file + ".s" + std::to_string(param.method) + ".S" +
         std::to_string(param.solver) + ".m" + std::to_string(param.memory) + ".dir";
}

}  // namespace forest
