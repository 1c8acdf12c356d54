/*
 * Turns the value of -W into either the balanced flag or a list of label and weight pairs. The
 * text is walked from comma to comma into local containers, and the result is assigned once every
 * pair has passed.
 */
#include "train/class_weights_argument.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/number_argument.h"

namespace forest {

Status parseClassWeights(const std::string& text, ClassWeightsArgument* argument) {
  if (text == "balanced") {
    *argument = ClassWeightsArgument{true, ClassWeights()};
    return Status::ok();
  }
  std::vector<std::pair<int, double>> weights;
  std::set<int> named;
  std::size_t begin = 0;
  while (true) {
    // Without a further comma the pair runs to the end of the text: "1:2,3:0.5" gives the pairs at
    // 0 to 3 and 4 to 9.
    const std::size_t end = std::min(text.find(',', begin), text.size());
    const std::string pair = text.substr(begin, end - begin);
    const std::size_t colon = pair.find(':');
    const std::optional<int> label =
        colon == std::string::npos ? std::nullopt : parseWholeNumber(pair.substr(0, colon));
    if (!label) {
      // Built once, leaving the loop.
      // NOLINTBEGIN(performance-inefficient-string-concatenation)
      return Status::error(
          "the class weights (-W) must be balanced or label:weight pairs separated by commas, "
          "not \"" +
          pair + "\" in \"" + text + "\"");
      // NOLINTEND(performance-inefficient-string-concatenation)
    }
    double weight = 0;
    Status read = readArgument(
        "the weight of class " + std::to_string(*label) + " (-W)", pair.substr(colon + 1),
        NumberRange{0, std::numeric_limits<double>::infinity(), false, true}, &weight);
    if (!read.isOk()) return read;
    if (!named.insert(*label).second)
      return Status::error("class " + std::to_string(*label) + " is given two weights (-W)");
    weights.emplace_back(*label, weight);
    // A trailing comma does not end the loop: "1:2," leaves an empty last pair, which is refused
    // for lack of a colon.
    if (end == text.size()) break;
    begin = end + 1;
  }
  *argument = ClassWeightsArgument{false, ClassWeights(std::move(weights))};
  return Status::ok();
}

}  // namespace forest
