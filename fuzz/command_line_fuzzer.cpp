// forestFit's command line through the entry path's splitter and the option parser. The input is
// the words after the program name, separated by NUL bytes. A command line that is accepted must
// hold every value within its option's range, so that no option can make training run forever or
// wrap a count; a refused one must say why unless the usage text alone is due.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/program_entry.h"
#include "fuzz/fuzz_check.h"
#include "train/command_line.h"
#include "train/method_table.h"
#include "train/solver_table.h"

using namespace forest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"forestFit"};
  std::string word;
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[k]);
    }
  }
  words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  CommandLine line;
  const Status split = splitCommandLine(static_cast<int>(words.size()), argv.data(),
                                        forestFitInterface().optionLetters, &line);
  if (!split.isOk() || line.arguments.empty()) return 0;
  Param param;
  const Status parsed = parseCommandLine(line, &param);
  if (!parsed.isOk()) {
    check(!parsed.message().empty());
    return 0;
  }
  check(findMethod(static_cast<int>(param.method)) != nullptr);
  check(findSolver(static_cast<int>(param.solver)) != nullptr);
  check(param.select_num >= 1 && param.memory >= 1 && param.inner_max_iter >= 1 &&
        param.boot_size >= 1);
  check(param.outer_max_iter >= 0);
  check(param.ratio > 0 && param.ratio <= 1);
  check(param.stop_ratio >= 0 && param.stop_ratio <= 1);
  check(std::isfinite(param.truncation) && param.truncation > 0);
  check(std::isfinite(param.epsilon) && param.epsilon > 0);
  check(std::isfinite(param.cost) && param.cost > 0);
  check(std::isfinite(param.weight) && param.weight > 0);
  check(std::isfinite(param.cost * param.weight) && param.cost * param.weight > 0);
  check(std::isfinite(param.bias) && param.bias <= 1e6);
  check(!param.trace_interval || std::isfinite(*param.trace_interval));
  check(param.training_file == line.arguments[0]);
  check(
      param.model_file ==
      (line.arguments.size() > 1 ? line.arguments[1] : defaultModelFileName(param.training_file)));
  return 0;
}
