#include "tools/single_model_scorer.h"

#include <ostream>

#include "common/file_util.h"
#include "common/sign.h"

Status scoreIntoPredictionsFile(const std::string& testPath, Model* model, const std::string& predictionsPath,
                                TestScores* scores) {
  // The predictions go to a temporary file that replaces predictionsPath only once the test file
  // has been read to its end: a run that fails midway (a malformed line, a read error) leaves an
  // earlier predictions file as it was, and no partial one.
  Status scored = Status::ok();
  bool predictionsFailed = false;
  Status written = writeFileAtomically(predictionsPath, [&](std::ostream& predictions) {
    DataLoader test(testPath);
    std::string lines;
    const auto writePredictions = [&](const std::vector<Instance*>&, const std::vector<std::vector<double>>& values) {
      lines.clear();
      for (double s : values[0]) {
        const int prediction = sign(s);
        lines += prediction > 0 ? "1\n" : (prediction < 0 ? "-1\n" : "0\n");
      }
      if (!predictions.write(lines.data(), static_cast<std::streamsize>(lines.size()))) {
        predictionsFailed = true;  // the writer's error below gives the system's reason
        return Status::error("cannot write " + predictionsPath);
      }
      return Status::ok();
    };
    RandomGenerator random;  // never seeded: a run breaks ties as every other run does
    scored = scoreTestFile(&test, {model}, writePredictions, random, scores);
    return scored.isOk();
  });
  return scored.isOk() || predictionsFailed ? written : scored;
}
