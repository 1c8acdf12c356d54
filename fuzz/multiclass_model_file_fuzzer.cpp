// A model file of either kind through loadModelFile. A file it accepts must hold every weight its
// weight lines give, must score an instance with every model without reading outside the weights,
// and must save and load back to the same kind, class ids and weights. The scorers' reader
// (loadScoringModelFile) must accept and refuse the same files, with the same message, and give the
// same decision values bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/instance.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_file.h"
#include "fuzz/weight_line_check.h"
#include "model/model_file.h"

using namespace forest;

namespace {

// The weights are dense, so loading allocates memory in proportion to the dimensions the file
// declares: files where any dimension (the token after "class: <label>", wherever the header
// stands) is above kLargestDimension are left out to keep the fuzzer within its memory limit.
constexpr unsigned long long kLargestDimension = 1 << 20;
bool declaresALargeDimension(const uint8_t* data, std::size_t size) {
  std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> tokens;
  for (std::string token; text >> token;) tokens.push_back(token);
  for (std::size_t k = 0; k + 2 < tokens.size(); ++k) {
    if (tokens[k] == "class:" &&
        std::strtoull(tokens[k + 2].c_str(), nullptr, 10) > kLargestDimension)
      return true;
  }
  return false;
}

// The text of each model of an accepted file: the whole file for a single-class one; for a
// multiclass one, the text from each line that begins with "class:" to the next.
std::vector<std::string> modelTexts(const std::string& text, bool multiclass) {
  if (!multiclass) return {text};
  std::vector<std::string> blocks;
  std::istringstream lines(text.substr(text.find('\n') + 1));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("class:", 0) == 0) blocks.emplace_back();
    if (!blocks.empty()) blocks.back() += line + '\n';
  }
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (declaresALargeDimension(data, size)) return 0;
  const std::string path = scratch().write("model", data, size);
  ModelFile file;
  const Status loaded = loadModelFile(path, 16, &file);
  ScoringModelFile scoring;
  const Status loadedForScoring = loadScoringModelFile(path, &scoring);
  check(loadedForScoring.message() == loaded.message());
  if (!loaded.isOk()) {
    check(!loaded.message().empty());
    check(file.models.empty());
    return 0;
  }
  check(!file.models.empty());
  check(file.multiclass || file.models.size() == 1);

  const std::vector<std::string> texts =
      modelTexts(std::string(reinterpret_cast<const char*>(data), size), file.multiclass);
  check(texts.size() == file.models.size());
  for (std::size_t m = 0; m < texts.size(); ++m) {
    LinearSVM& model = *file.models[m];
    checkEveryWeightTokenWasRead(texts[m], static_cast<uint32_t>(model.dimension()),
                                 [&](uint32_t i) { return model.weights().weight(i); });
  }

  Instance x;
  for (uint32_t index : {0u, 1u, 7u, 1000u, 2147483646u, 4294967295u})
    x.features->push_back(index, 1.0);
  check(scoring.multiclass == file.multiclass && scoring.models.size() == file.models.size());
  std::vector<LinearSVM*> models;
  for (std::size_t m = 0; m < file.models.size(); ++m) {
    const double value = file.models[m]->predict(&x);
    const double compact = scoring.models[m]->predict(&x);
    check(scoring.models[m]->getClassId() == file.models[m]->getClassId());
    check(std::memcmp(&value, &compact, sizeof value) == 0 ||
          (std::isnan(value) && std::isnan(compact)));
    models.push_back(file.models[m].get());
  }

  const std::string copy = scratch().path() + "/copy";
  check(file.multiclass ? saveMulticlassModelFile(copy, models).isOk()
                        : models[0]->save(copy).isOk());
  ModelFile reloaded;
  check(loadModelFile(copy, 16, &reloaded).isOk());
  check(reloaded.multiclass == file.multiclass);
  check(reloaded.models.size() == file.models.size());
  for (std::size_t m = 0; m < models.size(); ++m) {
    LinearSVM& a = *file.models[m];
    LinearSVM& b = *reloaded.models[m];
    check(a.getClassId() == b.getClassId());
    check(a.dimension() == b.dimension());
    for (int i = 0; i < a.dimension(); ++i) {
      const double u = a.weights().weight(static_cast<uint32_t>(i));
      const double v = b.weights().weight(static_cast<uint32_t>(i));
      check(u == v || (std::isnan(u) && std::isnan(v)));  // -0 reads back as 0
    }
  }
  return 0;
}
