/*
 * Defines the whole command line of the training program and turns a parsed line into a Param. One
 * table holds the help text and the handler of each option, and the usage text, the interface
 * description and parseCommandLine all draw on it. A handler checks its own value alone; rules
 * that span several options, and defaults that depend on another option, are settled in
 * parseCommandLine after all handlers have run. The remaining functions derive a warning, a path
 * check and file names from the finished Param.
 */
#include "train/command_line.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "common/number_format.h"
#include "common/option_table.h"
#include "train/class_weights_argument.h"
#include "train/method_table.h"
#include "train/solver_table.h"

namespace forest {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The ranges of the options (the README lists them by option).
constexpr WholeNumberRange kAnyWholeNumber{};
constexpr WholeNumberRange kAtLeastZero{0, INT_MAX};
// -v: every fold is trained on the others, so there must be another.
constexpr WholeNumberRange kAtLeastTwo{2, INT_MAX};
constexpr NumberRange kAnyFiniteNumber{};
// The two flags say whether each bound belongs to the range: here 0 does not, while kFraction
// below includes both of its ends.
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

// Reads the method number of -s.
Status applyMethod(const std::string& value, Param* param) {
  const std::optional<int> number = parseWholeNumber(value);
  // Text that is no whole number and a number without a table entry both end as a null entry, so
  // one branch reports both. The message puts a dash before the value: 7 gives "-7" and abc gives
  // "-abc".
  const MethodEntry* entry = number ? findMethod(*number) : nullptr;
  if (entry == nullptr) {
    return Status::error("unknown selection method: -" +
                         (number ? std::to_string(*number) : value));
  }
  param->method = entry->method;
  return Status::ok();
}

// Reads the solver number of -S.
Status applySolver(const std::string& value, Param* param) {
  const std::optional<int> number = parseWholeNumber(value);
  const SolverEntry* entry = number ? findSolver(*number) : nullptr;
  if (entry == nullptr)
    return Status::error("unknown solver: -" + (number ? std::to_string(*number) : value));
  // Only the solver is stored. Its default tolerance waits for parseCommandLine, because -e may
  // come before or after -S and must win in both cases.
  param->solver = entry->solver;
  return Status::ok();
}

// A switch: 0 is off, any other whole number on.
Status readSwitch(const std::string& subject, const std::string& value, bool* on) {
  int number = 0;
  Status read = readArgument(subject, value, kAnyWholeNumber, &number);
  // Negative numbers count as on too: -1 switches the option on just as 1 does. On an error *on
  // keeps its value.
  if (read.isOk()) *on = number != 0;
  return read;
}

// The usage lines of -s: one a method, from the method table.
std::vector<std::string> methodLines() {
  std::vector<std::string> lines;
  for (const MethodEntry& entry : methodTable())
    lines.push_back(std::to_string(static_cast<int>(entry.method)) + " -- " + entry.name);
  // The lines above follow the method table, but this advice names the methods 0, 1 and 2 by hand,
  // so it has to be edited when their numbers or uses change.
  lines.emplace_back(
      "data that fits in memory: 2, or 1 to drop outliers (label noise) at more time; larger "
      "data: 0, on the index of forestGrow");
  return lines;
}

// The usage lines of -S: one a solver, with its default -e, from the solver table.
std::vector<std::string> solverLines() {
  std::vector<std::string> lines;
  for (const SolverEntry& entry : solverTable()) {
    // The tolerance printed is the same table field that parseCommandLine applies when -e is
    // absent, so the help cannot drift from the behaviour.
    lines.push_back(std::to_string(static_cast<int>(entry.solver)) + " -- " + entry.name +
                    " (default -e " + formatDouble(entry.defaultTolerance) + ")");
  }
  return lines;
}

// Every cost an instance gets must be one of kCost: -c (or each cost of the -C grid), times -w for
// positives, times the -W weight of its class. Each factor is in range on its own; their products
// are checked at the extremes.
Status checkInstanceCosts(const Param& param) {
  const std::vector<double> grid = param.cost_grid.costs();
  // For a grid the two ends are enough: the costs rise from front to back and the other factors
  // are positive, so every product in between lies between the two that are tested.
  const std::vector<double> costs = param.cost_search
                                        ? std::vector<double>{grid.front(), grid.back()}
                                        : std::vector<double>{param.cost};
  std::vector<std::pair<int, double>> classWeights = param.class_weights.entries();
  // Puts an entry for unnamed classes at index 0. Its label 0 is a placeholder and is not printed,
  // because the messages below name a class only when c > 0.
  classWeights.insert(classWeights.begin(), {0, 1.0});  // the weight 1 of a class not named
  for (double cost : costs) {
    // The factor 1.0 stands for the negatives and param.weight for the positives.
    for (double weight : {1.0, param.weight}) {
      for (std::size_t c = 0; c < classWeights.size(); ++c) {
        const double product = cost * weight * classWeights[c].second;
        // Both ends matter. With -c 1e280 and -w 10 the product 1e281 is too large, and with -c
        // 1e-200 and -w 1e-200 it underflows to 0, which the lower bound excludes, although each
        // factor passed its own check.
        if (product > kCost.low && product <= kCost.high) continue;
        std::string subject = param.cost_search ? "a cost of the grid (-C)" : "the cost (-c)";
        // The message names only the factors that took part. For -c 1e280 -w 10 it speaks of "the
        // cost of positives (-c times -w)", and a named class adds its label and "times -W".
        if (weight != 1.0 || c > 0) {
          subject = std::string("the cost of ") + (weight != 1.0 ? "positives" : "instances") +
                    (c > 0 ? " of class " + std::to_string(classWeights[c].first) : "") + " (" +
                    (param.cost_search ? "-C" : "-c") + (weight != 1.0 ? " times -w" : "") +
                    (c > 0 ? " times -W" : "") + ")";
        }
        return Status::error(subject + " must be " + describeRange(kCost) + ", not " +
                             formatDouble(product));
      }
    }
  }
  return Status::ok();
}

// Built on the first call and shared by the functions below. A handler gets the option's text and
// the Param to fill, and returns an error instead of printing it. Handlers should not rely on the
// fields of other options, which may not have been set yet.
const CommandLineTable<Param>& forestFitTable() {
  static const CommandLineTable<Param> table{
      {"forestFit",
       {"Trains a linear SVM, class -l against the rest, from an index directory of forestGrow "
        "(-s 0) or a data file (-s 1, -s 2), and writes its model file."},
       {{"training_file",
         Presence::kRequired,
         "the index directory (-s 0), or the data file (-s 1, -s 2; - reads standard input, a .gz "
         "file is read uncompressed)",
         {}},
        {"model_file",
         Presence::kOptional,
         "the model file to write; - writes it to standard output, and the progress to standard "
         "error (default: the last component of training_file plus .model, in the current "
         "directory)",
         {}}},
       {},
       {seedVariable(), threadsVariable("the trust-region solver (-S 1) and reading a data file"),
        quietVariable("only errors and the summary, as -q 1 does"), lineLimitVariable()}},
      {
          {{'s', "method", "training method (default 0)", methodLines(),
            "0, 1, 2; else `unknown selection method: -N` (also for text that is no whole "
            "number: `unknown selection method: -abc`)"},
           applyMethod},
          {{'S', "solver", "solver of the inner optimization (default 0)", solverLines(),
            "0, 1, 2; else `unknown solver: -N`, in the same way"},
           applySolver},
          {{'l',
            "label",
            "the class to train against the rest; all trains every class of the data, one model "
            "each, into one multiclass model file (default 1)",
            {},
            "a whole number from -2147483648 to 2147483647, any label a data file can hold, or "
            "`all`"},
           [](const std::string& value, Param* param) {
             // Assigned in both cases, so a numeric label also switches all_classes off. With
             // "all", label keeps its earlier value.
             param->all_classes = value == "all";
             if (param->all_classes) return Status::ok();
             return readArgument("the class label (-l)", value, kAnyWholeNumber, &param->label);
           }},
          {{'n',
            "select_num",
            "instances the search of the index selects per iteration (default 1000)",
            {"larger: fewer, larger steps; smaller: finer steps, more searches"},
            "1 to 2147483647: a step selects at least one instance"},
           [](const std::string& value, Param* param) {
             return readArgument("the number of instances selected per iteration (-n)", value,
                                 kPositiveWholeNumber, &param->select_num);
           }},
          {{'r',
            "ratio",
            "share of a tree's instances one search of the index may visit (default 0.1)",
            {"larger: more found per search, more blocks read; smaller: cheaper searches that may "
             "find fewer than -n"},
            "above 0, at most 1: a share of the instances of a tree"},
           [](const std::string& value, Param* param) {
             return readArgument("the explore ratio (-r)", value, kAboveZeroAtMostOne,
                                 &param->ratio);
           }},
          {{'R',
            "stop_ratio",
            "the search of the index stops when its precision (violators found per instance "
            "visited) falls below stop_ratio (default 0.01)",
            {"0 searches until a search of every tree finds nothing"},
            "0 to 1: a precision"},
           [](const std::string& value, Param* param) {
             // Unlike -r, this range includes 0, which has a meaning of its own: no precision is
             // below it, so the precision rule never stops the search.
             return readArgument("the stop ratio (-R)", value, kFraction, &param->stop_ratio);
           }},
          {{'T',
            "thd",
            "losses are truncated at 1 + thd: an instance beyond is an outlier (default 1)",
            {"smaller: more outliers dropped, robust to label noise; larger: closer to the plain "
             "loss"},
            "finite, above 0: at 0 every misclassified instance would be an outlier, below it "
            "correct ones too, until the weights vanish"},
           [](const std::string& value, Param* param) {
             // The field holds thd itself and not the truncation point: -T 1 stores 1, and the cut
             // lies at a loss of 2.
             return readArgument("the inlier threshold (-T)", value, kAboveZero,
                                 &param->truncation);
           }},
          {{'m',
            "memory",
            "instances the cache of training from the index (-s 0) holds (default 10000000)",
            {"from a memory budget: the budget divided by the bytes of a cached instance, about 16 "
             "a non-zero value plus 120; a smaller -m reads more block files again, the same "
             "model"},
            "1 to 2147483647 instances; one block of the index beside one instance at least"},
           [](const std::string& value, Param* param) {
             // The limit counts instances, not bytes. By the estimate in the help, an instance of
             // 100 non-zero values takes about 16 * 100 + 120 = 1720 bytes, so a budget of 1 GB
             // allows an -m of about 580000, and the default of 10000000 would need about 17 GB.
             return readArgument("the memory limit (-m)", value, kPositiveWholeNumber,
                                 &param->memory);
           }},
          {{'i',
            "inner_max_iter",
            "most passes of the inner solver in one step (default 1000)",
            {},
            "1 to 2147483647: a pass limit of 0 trains nothing; it bounds -s 2 too"},
           [](const std::string& value, Param* param) {
             return readArgument("the inner iteration limit (-i)", value, kPositiveWholeNumber,
                                 &param->inner_max_iter);
           }},
          {{'I',
            "outer_max_iter",
            "most outer iterations (default 1000)",
            {},
            "0 to 2147483647: 0 keeps the bootstrap model"},
           [](const std::string& value, Param* param) {
             // Zero is allowed here, unlike for -i, because a run without outer iterations still
             // has the bootstrap model to save.
             return readArgument("the outer iteration limit (-I)", value, kAtLeastZero,
                                 &param->outer_max_iter);
           }},
          {{'e',
            "epsilon",
            "tolerance of the stopping criteria (default: the solver's, under -S)",
            {},
            "finite, above 0: a tolerance of 0 or below is never met"},
           [](const std::string& value, Param* param) {
             return readArgument("the tolerance (-e)", value, kAboveZero, &param->epsilon);
           }},
          {{'c',
            "cost",
            "cost of a training error (default 1)",
            {},
            "above 0, at most 1e280; -c times -w, the cost of positives, too: the objective of "
            "the zero model, where training starts, is the sum of the instances' costs"},
           [](const std::string& value, Param* param) {
             // Tests -c alone. Its products with -w and -W are tested by checkInstanceCosts once
             // all three are known.
             return readArgument("the cost (-c)", value, kCost, &param->cost);
           }},
          {{'b',
            "boot_size",
            "instances of the bootstrap sample, trained first (default 10000)",
            {"larger: a better initial model; with -s 0 the whole sample is held in memory beside "
             "the cache while it trains, also when it exceeds -m"},
            "1 to 2147483647"},
           [](const std::string& value, Param* param) {
             // A sample larger than the cache is not refused here; bootstrapBeyondCacheWarning
             // supplies the text for that case.
             return readArgument("the bootstrap size (-b)", value, kPositiveWholeNumber,
                                 &param->boot_size);
           }},
          {{'M',
            "init_model",
            "not supported, refused: training always starts from the zero model",
            {},
            "refused: `an initial model (-M) is not supported: training starts from the zero "
            "model`"},
           [](const std::string&, Param*) {
             // Dual coordinate descent cannot start from a given w: its dual variables would not
             // match.
             return Status::error(
                 "an initial model (-M) is not supported: training starts from the zero model");
           }},
          {{'w',
            "weight",
            "the cost of positives is cost times weight (default 1)",
            {},
            "finite, above 0; see -c"},
           [](const std::string& value, Param* param) {
             // The range has no finite upper limit of its own, so 1e300 passes here; with the
             // default cost of 1 it is then refused by checkInstanceCosts, as the product exceeds
             // 1e280.
             return readArgument("the weight of positives (-w)", value, kAboveZero, &param->weight);
           }},
          {{'U',
            "imbalanced",
            "1 trains from the index with every positive of the class file of forestClass and "
            "few negatives, for a rare class (default 0)",
            {},
            "a whole number: 0 is off, anything else on"},
           [](const std::string& value, Param* param) {
             return readSwitch("the imbalanced switch (-U)", value, &param->imbalanced);
           }},
          {{'t',
            "interval",
            "save a model snapshot every interval seconds into the trace directory "
            "model_file.s<method>.S<solver>.m<memory>.dir, for forestScoreTrace (default no trace)",
            {},
            "finite: 0 or below snapshots at every hook; not with -l all or -v"},
           [](const std::string& value, Param* param) {
             // Read into a local first, so that trace_interval is set only by a value that was
             // accepted.
             double interval = 0;
             Status read =
                 readArgument("the snapshot interval (-t)", value, kAnyFiniteNumber, &interval);
             if (read.isOk()) param->trace_interval = interval;
             return read;
           }},
          {{'B',
            "bias",
            "if bias > 0, every instance gets one more feature of value bias, so the model learns "
            "an intercept (default -1, none)",
            {},
            "finite, at most 1e6: 0 or below, no bias; a larger value dominates every instance so "
            "far that the other weights vanish and the dual solvers crawl"},
           [](const std::string& value, Param* param) {
             // There is no lower limit, since every value of 0 or below means the same thing: no
             // bias feature.
             return readArgument("the bias (-B)", value, kBias, &param->bias);
           }},
          {{'q',
            "quiet",
            "1 writes only errors and the summary; FOREST_QUIET=1 does the same (default 0)",
            {},
            "a whole number: 0 is off, anything else on"},
           [](const std::string& value, Param* param) {
             return readSwitch("the quiet switch (-q)", value, &param->quiet);
           }},
          {{'v',
            "folds",
            "cross-validation in folds folds: prints each fold's accuracy and their mean; writes "
            "no model (default 0, none)",
            {},
            "2 to 2147483647: every fold is trained on the others, so there must be another"},
           [](const std::string& value, Param* param) {
             // A folds value of 0 stands for no cross-validation, but it cannot be given: -v 0 and
             // -v 1 are both refused, and leaving -v out is the way to ask for none.
             return readArgument("the number of cross-validation folds (-v)", value, kAtLeastTwo,
                                 &param->folds);
           }},
          {{'C',
            "search",
            "1 cross-validates every cost 2^-6 ... 2^6 and prints the best (needs -v; default 0); "
            "low:high:step does so for 2^low, 2^(low+step), ... up to 2^high",
            {},
            "a whole number (0 is off, anything else the default grid), or low:high:step with low "
            "at most high, step above 0, at most 1000 costs; needs -v"},
           [](const std::string& value, Param* param) {
             // A whole number is the switch of the default grid; anything else is a grid.
             if (const std::optional<int> search = parseWholeNumber(value)) {
               param->cost_search = *search != 0;
               // Resets the grid to the default one, so a plain number never searches a grid left
               // by an earlier value.
               param->cost_grid = CostGrid();
               return Status::ok();
             }
             // A value such as -2:2:1 is no whole number and arrives here; it stands for the five
             // costs 2^-2 to 2^2, that is 0.25, 0.5, 1, 2 and 4.
             param->cost_search = true;
             return parseCostGrid(value, &param->cost_grid);
           }},
          {{'V',
            "checks",
            "before training from the index ends, check up to this many times every instance "
            "for violators the search missed (default 3; 0: no check)",
            {"each check reads the whole index once"},
            "0 to 2147483647: 0 makes none"},
           [](const std::string& value, Param* param) {
             return readArgument("the number of checks (-V)", value, kAtLeastZero, &param->checks);
           }},
          {{'W',
            "label:weight[,label:weight...]",
            "weight of each class's instances in every model, times -w for positives (default 1); "
            "balanced: n / (classes * n_class)",
            {"balanced for data where a class is rare"},
            "pairs of a whole-number label and a finite weight above 0, each label once; or "
            "`balanced`"},
           [](const std::string& value, Param* param) {
             ClassWeightsArgument weights;
             Status read = parseClassWeights(value, &weights);
             // Both fields are assigned together, so "balanced" clears named weights and named
             // weights clear the flag. After an error the local is still in its default state, so
             // the fields then say that no weights were given.
             param->balanced_class_weights = weights.balanced;
             param->class_weights = weights.weights;
             return read;
           }},
      }};
  return table;
}

}  // namespace

const std::string& usageText() {
  // Kept in a static because the function returns a reference; the text is put together once, on
  // the first call.
  static const std::string text = forest::usageText(forestFitTable().describe());
  return text;
}

CommandLineText forestFitCommandLine() { return forestFitTable().describe(); }

ProgramInterface forestFitInterface() {
  return forestFitTable().interface(UsageStream::kStandardError, "training");
}

// The order of the steps matters: the options are applied first, because the default tolerance
// depends on the solver and the checks at the end compare finished settings. An error can leave
// *param partly filled, so it is usable only after an ok status.
Status parseCommandLine(const CommandLine& line, Param* param) {
  Status status = forestFitTable().applyOptions(line, param);
  if (!status.isOk()) return status;
  // Looks for -e among the options given instead of inspecting epsilon, whose value does not show
  // whether the user chose it.
  const bool toleranceGiven = std::any_of(line.options.begin(), line.options.end(),
                                          [](const auto& option) { return option.first == 'e'; });
  if (!toleranceGiven) param->epsilon = solverEntry(param->solver).defaultTolerance;

  // A missing training file is reported with an empty message, so a caller has to expect an error
  // status that carries no text.
  if (line.arguments.empty()) return Status::error("");
  param->training_file = line.arguments[0];
  // A second argument is the model file even when it begins with '-'.
  param->model_file =
      line.arguments.size() > 1 ? line.arguments[1] : defaultModelFileName(param->training_file);

  // Tested here and not in the handler of -C, because -v may follow it on the command line. The
  // same holds for the combinations with -t below.
  if (param->cost_search && param->folds == 0) {
    return Status::error(
        "the cost search (-C) compares cross-validation accuracies: give the folds (-v) too");
  }
  if (param->trace_interval && (param->all_classes || param->folds > 0)) {
    return Status::error("a model trace (-t) follows one model: it cannot go with -l all or -v");
  }

  // Comes last because it multiplies values from -c or -C, -w and -W, each of which has to be
  // valid and final by then.
  return checkInstanceCosts(*param);
}

std::string bootstrapBeyondCacheWarning(const Param& param) {
  // An empty string means there is nothing to warn about. The comparison is strict: with -m 10000,
  // a sample of 10000 is accepted silently and one of 10001 gives the warning. Methods that do not
  // train from an index are left out.
  if (methodEntry(param.method).source != TrainingSource::kIndex || param.boot_size <= param.memory)
    return "";
  return "warning: the bootstrap sample (-b " + std::to_string(param.boot_size) +
         ") is larger than the instance cache (-m " + std::to_string(param.memory) +
         "): it is held in memory beside the cache while it trains, and only its relevant "
         "instances join the cache";
}

Status checkTrainingPath(const Param& param) {
  // Passing an error code makes the file test report failure by returning false instead of
  // throwing. A path that does not exist, or cannot be examined, therefore passes this check; only
  // an existing regular file given to an index method is refused.
  std::error_code error;
  if (methodEntry(param.method).source != TrainingSource::kIndex ||
      !std::filesystem::is_regular_file(param.training_file, error))
    return Status::ok();
  return Status::error(param.training_file +
                       " is a data file, not an index directory: train from it with -s 1 or -s 2, "
                       "or build its index with forestGrow first");
}

// The directory part is dropped, so the model lands in the current directory: "data/index/" gives
// "index.model", and "data/train.txt" gives "train.txt.model", since the extension is kept.
std::string defaultModelFileName(const std::string& trainingFile) {
  std::string path = trainingFile;
  // An index directory given with a trailing slash names its last component.
  if (!path.empty() && path.back() == '/') path.pop_back();
  return lastPathComponent(path) + ".model";
}

// For the model file a.model, method 0, solver 1 and the default memory this gives
// "a.model.s0.S1.m10000000.dir". Runs that differ only in other options, such as -c, share the
// same directory name. The pattern is also spelled out in the help texts of -t and of
// forestScoreTrace, which must follow any change here.
std::string traceDirectoryName(const Param& param) {
  return param.model_file + ".s" + std::to_string(static_cast<int>(param.method)) + ".S" +
         std::to_string(static_cast<int>(param.solver)) + ".m" + std::to_string(param.memory) +
         ".dir";
}

}  // namespace forest
