// forestScore: applies a model file (single-class or multiclass) to a labelled test file, writes
// one prediction (or the decision values) per instance and prints the accuracy and a report of
// per-class measures.
#include <iostream>
#include <string>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "common/program_entry.h"
#include "common/settings.h"
#include "model/model_file.h"
#include "tools/classification_report.h"
#include "tools/predictions_file.h"

using namespace forest;

namespace {

struct ScoreSettings {
  bool decisionValues = false;  // -d: write decision values instead of predictions
  int threads = 1;              // FOREST_THREADS
  LineLimit lineLimit;          // FOREST_LINE_LIMIT
  std::string testFile;
  std::string modelFile;
  std::string predictionsFile;
};

// The error rate and the accuracy, then the counts, precision, recall, F1 and AUC of the model's
// class.
Status scoreSingleClass(const ScoreSettings& settings, Model* model) {
  BinaryReport report(settings.threads);
  const int classId = model->getClassId();
  const auto collect = [&](const std::vector<int>& chunkLabels,
                           const std::vector<std::vector<double>>& values) {
    for (std::size_t k = 0; k < chunkLabels.size(); ++k) {
      report.add(values[0][k], chunkLabels[k] == classId);
    }
    return Status::ok();
  };
  TestScores scores;
  const Status status = scoreIntoPredictionsFile(
      settings.testFile, settings.lineLimit, {model}, settings.predictionsFile,
      settings.decisionValues ? appendDecisionValuesLine : appendSignLine, collect,
      settings.threads, &scores);
  if (!status.isOk()) return status;
  if (scores.instancesScored < kMinTestInstances) return Status::error("Wrong test file");
  const double errorRate = static_cast<double>(scores.errors[0]) / scores.instancesScored;
  std::cout << "0/1 error_rate= " << errorRate << '\n' << "accuracy= " << 1 - errorRate << '\n';
  report.print(std::cout);
  return Status::ok();
}

// The predicted label of each instance is the class of the largest decision value; prints the
// accuracy, the per-class measures and the confusion matrix.
Status scoreMulticlass(const ScoreSettings& settings, const std::vector<Model*>& models) {
  std::vector<int> labels;
  for (Model* model : models) labels.push_back(model->getClassId());
  ConfusionMatrix confusion(labels);
  std::vector<double> instanceValues(models.size());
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
  PredictionLine line = labelLine;
  if (settings.decisionValues) line = appendDecisionValuesLine;
  const Status status =
      scoreIntoPredictionsFile(settings.testFile, settings.lineLimit, models,
                               settings.predictionsFile, line, collect, settings.threads, &scores);
  if (!status.isOk()) return status;
  if (scores.instancesScored < kMinTestInstances) return Status::error("Wrong test file");
  std::cout << "accuracy= " << confusion.accuracy() << '\n';
  confusion.printMeasures(std::cout);
  return Status::ok();
}

Status score(const ScoreSettings& settings) {
  Status status =
      checkOutputIsNoInput(settings.predictionsFile, {settings.testFile, settings.modelFile});
  if (status.isOk()) status = prepareOutput(settings.predictionsFile);
  if (!status.isOk()) return status;
  ScoringModelFile file;
  status = loadScoringModelFile(settings.modelFile, &file);
  if (!status.isOk()) return status;
  if (!file.multiclass) return scoreSingleClass(settings, file.models[0].get());
  std::vector<Model*> models;
  for (const auto& model : file.models) models.push_back(model.get());
  return scoreMulticlass(settings, models);
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramInterface program{
      "forestScore",
      "Usage: ./forestScore test_file model_file prediction_output\n"
      "-d values : before the test file: 1 writes the decision values instead of "
      "the predictions (default 0)\n",
      UsageStream::kStandardError,
      "d",
      3,
      "scoring"};
  ScoreSettings settings;
  return runProgram(argc, argv, program,
                    {[&](const CommandLine& line) {
                       for (const auto& [letter, value] : line.options) {
                         int decisionValues = 0;
                         Status status = readArgument("the decision values switch (-d)", value,
                                                      WholeNumberRange{0, 1}, &decisionValues);
                         if (!status.isOk()) return status;
                         settings.decisionValues = decisionValues == 1;
                       }
                       settings.testFile = line.arguments[0];
                       settings.modelFile = line.arguments[1];
                       settings.predictionsFile = line.arguments[2];
                       settings.lineLimit = line.settings.lineLimit;
                       return startThreads(line.settings.threads, &settings.threads);
                     },
                     [&] { return score(settings); }});
}
