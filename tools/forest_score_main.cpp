// forestScore: applies a model file (single-class or multiclass) to a test file, writes one
// prediction (or the decision values) per instance and, for a labelled file, prints the accuracy
// and a report of per-class measures.
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/program_entry.h"
#include "common/settings.h"
#include "model/model_file.h"
#include "tools/classification_report.h"
#include "tools/predictions_file.h"
#include "tools/tool_command_lines.h"

using namespace forest;

namespace {

// What one run needs besides its settings: the models (file order) and where the report goes.
struct ScoreRun {
  const ScoreSettings& settings;
  std::vector<Model*> models;
  std::ostream& report;
};

// Scores the test file into the predictions file, a line per instance from line (or the decision
// values with -d); collect sees the scored chunks when the run prints measures.
Status scoreIntoPredictions(const ScoreRun& run, const PredictionLine& line,
                            const ScoredChunkObserver& collect, TestScores* scores) {
  const ScoreSettings& settings = run.settings;
  return scoreIntoPredictionsFile(
      settings.testFile, settings.lineLimit,
      settings.unlabelled ? LabelRule::kOptional : LabelRule::kRequired, run.models,
      settings.predictionsFile, settings.decisionValues ? appendDecisionValuesLine : line,
      settings.measures() ? collect : ScoredChunkObserver(), settings.threads, scores);
}

// The error rate and the accuracy, then the counts, precision, recall, F1 and AUC of the model's
// class.
Status scoreSingleClass(const ScoreRun& run) {
  BinaryReport report(run.settings.threads);
  const int classId = run.models[0]->getClassId();
  const auto collect = [&](const std::vector<int>& chunkLabels,
                           const std::vector<std::vector<double>>& values) {
    for (std::size_t k = 0; k < chunkLabels.size(); ++k) {
      report.add(values[0][k], chunkLabels[k] == classId);
    }
    return Status::ok();
  };
  TestScores scores;
  Status status = scoreIntoPredictions(run, appendSignLine, collect, &scores);
  if (!status.isOk() || !run.settings.measures()) return status;
  const double errorRate = static_cast<double>(scores.errors[0]) / scores.instancesScored;
  run.report << "0/1 error_rate= " << errorRate << '\n' << "accuracy= " << 1 - errorRate << '\n';
  report.print(run.report);
  return Status::ok();
}

// The predicted label of each instance is the class of the largest decision value; prints the
// accuracy, the per-class measures and the confusion matrix.
Status scoreMulticlass(const ScoreRun& run) {
  std::vector<int> labels;
  for (Model* model : run.models) labels.push_back(model->getClassId());
  ConfusionMatrix confusion(labels);
  std::vector<double> instanceValues(run.models.size());
  const auto predictedClass = [&](const std::vector<std::vector<double>>& values, std::size_t k) {
    for (std::size_t m = 0; m < values.size(); ++m) instanceValues[m] = values[m][k];
    return argMax(instanceValues);
  };
  const auto labelLine = [&](const std::vector<std::vector<double>>& values, std::size_t k,
                             std::string* lines) {
    *lines += std::to_string(labels[predictedClass(values, k)]);
    *lines += '\n';
  };
  const auto collect = [&](const std::vector<int>& chunkLabels,
                           const std::vector<std::vector<double>>& values) {
    for (std::size_t k = 0; k < chunkLabels.size(); ++k) {
      confusion.add(chunkLabels[k], predictedClass(values, k));
    }
    return Status::ok();
  };
  TestScores scores;
  Status status = scoreIntoPredictions(run, labelLine, collect, &scores);
  if (!status.isOk() || !run.settings.measures()) return status;
  run.report << "accuracy= " << confusion.accuracy() << '\n';
  confusion.printMeasures(run.report);
  return Status::ok();
}

Status score(const ScoreSettings& settings) {
  Status status = checkStandardInputReadOnce(settings.testFile, {settings.modelFile});
  if (status.isOk()) {
    status =
        checkOutputIsNoInput(settings.predictionsFile, {settings.testFile, settings.modelFile});
  }
  if (status.isOk()) status = prepareOutput(settings.predictionsFile);
  if (!status.isOk()) return status;
  ScoringModelFile file;
  status = loadScoringModelFile(settings.modelFile, &file);
  if (!status.isOk()) return status;
  // Predictions sent to standard output come out alone: the report goes to standard error.
  std::ostream& report = writesToStandardOutput(settings.predictionsFile) ? std::cerr : std::cout;
  ScoreRun run{settings, {}, report};
  for (const auto& model : file.models) run.models.push_back(model.get());
  return file.multiclass ? scoreMulticlass(run) : scoreSingleClass(run);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLineTable<ScoreSettings>& table = forestScoreTable();
  ScoreSettings settings;
  return runProgram(argc, argv, table.interface(UsageStream::kStandardError, "scoring"),
                    {[&](const CommandLine& line) {
                       Status status = table.applyOptions(line, &settings);
                       if (!status.isOk()) return status;
                       settings.testFile = line.arguments[0];
                       settings.modelFile = line.arguments[1];
                       settings.predictionsFile = line.arguments[2];
                       settings.lineLimit = line.settings.lineLimit;
                       return startThreads(line.settings.threads, &settings.threads);
                     },
                     [&] { return score(settings); }});
}
