#include "train/command_line.h"

#include <cmath>
#include <cstdlib>

#include "common/fatal.h"
#include "train/string_number.h"

namespace {

// Ends the process with message, then the usage text, on standard error.
[[noreturn]] void usageError(const std::string& message) {
  std::string text = message + usageText();
  text.pop_back();  // fatal() writes the final newline
  fatal(text);
}

int toInt(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }
double toDouble(const char* text) { return std::strtod(text, nullptr); }

// Applies the value of option letter; false when the letter is unknown.
bool applyOption(char letter, const char* value, Param* param) {
  switch (letter) {
    case 's': param->method = toInt(value); break;
    case 'S': param->solver = toInt(value); break;
    case 'l': param->label = toInt(value); break;
    case 'n': param->select_num = toInt(value); break;
    case 'r': param->ratio = toDouble(value); break;
    case 'R': param->stop_ratio = toDouble(value); break;
    case 'T': param->thd = toDouble(value); break;
    case 'm': param->memory = toInt(value); break;
    case 'i': param->inner_max_iter = toInt(value); break;
    case 'I': param->outer_max_iter = toInt(value); break;
    case 'e': param->epsilon = toDouble(value); break;
    case 'c': param->cost = toDouble(value); break;
    case 'b': param->boot_size = toInt(value); break;
    case 'M': param->init_model = value; break;
    case 'w': param->weight = toDouble(value); break;
    case 'U': param->imbalanced = toInt(value) != 0; break;
    case 't': param->trace_interval = toDouble(value); break;
    case 'B': param->bias = toDouble(value); break;
    case 'V': param->checks = toInt(value); break;
    default: return false;
  }
  return true;
}

// Why the values cannot train, or empty. Written as !(x > 0) so that a NaN is refused too.
std::string invalidValue(const Param& param) {
  if (!(param.cost > 0)) return "the cost (-c) must be greater than 0\n";
  if (!(param.weight > 0)) return "the weight of positives (-w) must be greater than 0\n";
  if (param.memory < 1) return "the memory limit (-m) must be at least 1\n";
  // An infinite bias feature would turn every product into inf or NaN.
  if (std::isinf(param.bias)) return "the bias (-B) must be a finite number\n";
  if (param.checks < 0) return "the number of checks (-V) must be at least 0\n";
  return "";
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
      "-t interval : save a model snapshot every interval seconds into the trace directory "
      "(default no trace)\n"
      "-B bias : if bias > 0, every instance gets one more feature of value bias, so the model learns "
      "an intercept (default -1, none)\n"
      "-V checks : before training from the index ends, check up to this many times every instance for "
      "violators the search missed (default 3; 0: no check)\n";
  return text;
}

bool parseCommandLine(int argc, char** argv, Param* param, std::string* message) {
  message->clear();
  int i = 1;
  // Every option takes a value, -U included; only the second character names the option.
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    if (i + 1 >= argc) return false;
    char letter = argv[i][1];
    if (!applyOption(letter, argv[i + 1], param)) {
      *message = std::string("unknown option: -") + (letter != '\0' ? std::string(1, letter) : "") + "\n";
      return false;
    }
  }
  if (param->method < 0 || param->method > 2) {
    *message = std::string("unknown selection method: -") + param->method + "\n";
    return false;
  }
  if (param->solver < 0 || param->solver > 2) {
    *message = std::string("unknown solver: -") + param->solver + "\n";
    return false;
  }
  if (param->solver == 1) param->epsilon = 0.001;

  if (i >= argc) return false;
  param->training_file = argv[i];
  // A second positional argument is the model file even when it begins with '-'; more are ignored.
  param->model_file = i + 1 < argc ? argv[i + 1] : defaultModelFileName(param->training_file);

  *message = invalidValue(*param);
  return message->empty();
}

void parse_option(int argc, char** argv, Param* param) {
  std::string message;
  if (!parseCommandLine(argc, argv, param, &message)) usageError(message);
}

void print_usage() { usageError(""); }

std::string defaultModelFileName(const std::string& trainingFile) {
  std::string path = trainingFile;
  // An index directory given with a trailing slash names its last component.
  if (!path.empty() && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base + ".model";
}

std::string traceDirectoryName(const Param& param) {
  return param.model_file + ".s" + param.method + ".S" + param.solver + ".m" + param.memory + ".dir";
}
