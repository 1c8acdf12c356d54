#include "tools/predictions_file.h"

#include <ostream>

#include "common/file_util.h"
#include "common/number_format.h"
#include "common/sign.h"

namespace forest {

void appendSignLine(const std::vector<std::vector<double>>& values, std::size_t k,
                    std::string* lines) {
  const int prediction = sign(values[0][k]);
  *lines += prediction > 0 ? "1\n" : (prediction < 0 ? "-1\n" : "0\n");
}

void appendDecisionValuesLine(const std::vector<std::vector<double>>& values, std::size_t k,
                              std::string* lines) {
  for (std::size_t m = 0; m < values.size(); ++m) {
    if (m > 0) *lines += ' ';
    appendDouble(*lines, values[m][k]);
  }
  *lines += '\n';
}

Status scoreIntoPredictionsFile(const std::string& testPath, const LineLimit& lineLimit,
                                LabelRule labelRule, const std::vector<Model*>& models,
                                const std::string& predictionsPath, const PredictionLine& line,
                                const ScoredChunkObserver& observer, int threads,
                                TestScores* scores) {
  // The predictions go to a temporary file that replaces predictionsPath only once the test file
  // has been read to its end: a run that fails midway (a malformed line, a read error) leaves an
  // earlier predictions file as it was, and no partial one.
  Status scored = Status::ok();
  bool predictionsFailed = false;
  Status written = writeFileAtomically(predictionsPath, [&](std::ostream& predictions) {
    DataLoader test(testPath, lineLimit);
    test.setLabelRule(labelRule);
    std::string lines;
    const auto writePredictions = [&](const std::vector<int>& labels,
                                      const std::vector<std::vector<double>>& values) {
      lines.clear();
      for (std::size_t k = 0; k < labels.size(); ++k) line(values, k, &lines);
      if (!predictions.write(lines.data(), static_cast<std::streamsize>(lines.size()))) {
        predictionsFailed = true;  // the writer's error below gives the system's reason
        return Status::error("cannot write " + predictionsPath);
      }
      return observer ? observer(labels, values) : Status::ok();
    };
    RandomGenerator random;  // never seeded: a run breaks ties as every other run does
    scored = scoreTestFile(&test, models, writePredictions, random, threads, scores);
    if (scored.isOk() && scores->instancesScored == 0) scored = Status::error(kWrongTestFile);
    return scored.isOk();
  });
  return scored.isOk() || predictionsFailed ? written : scored;
}

}  // namespace forest
