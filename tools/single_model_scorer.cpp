#include "tools/single_model_scorer.h"

#include <fstream>

#include "common/runtime.h"

Status scoreIntoPredictionsFile(const std::string& testPath, Model* model, const std::string& predictionsPath,
                                TestScores* scores) {
  std::ofstream predictions(predictionsPath, std::ios::binary | std::ios::trunc);
  if (!predictions) return Status::error("cannot create " + predictionsPath);
  DataLoader test(testPath);
  std::string lines;
  const auto writePredictions = [&](const std::vector<Instance*>&, const std::vector<std::vector<double>>& values) {
    lines.clear();
    for (double s : values[0]) {
      const int prediction = sign(s);
      lines += prediction > 0 ? "1\n" : (prediction < 0 ? "-1\n" : "0\n");
    }
    // Flushed chunk by chunk, so the lines of the chunks scored so far stay if the run stops.
    if (!predictions.write(lines.data(), static_cast<std::streamsize>(lines.size())).flush()) {
      return Status::error("cannot write " + predictionsPath);
    }
    return Status::ok();
  };
  Status status = scoreTestFile(&test, {model}, writePredictions, scores);
  if (!status.isOk()) return status;
  predictions.close();
  if (predictions.fail()) return Status::error("cannot write " + predictionsPath);
  return Status::ok();
}
