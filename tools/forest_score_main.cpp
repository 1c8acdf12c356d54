// forestScore: applies one model file to a labelled test file, writes one prediction per instance
// and prints the 0/1 error rate and the accuracy.
#include <iostream>
#include <string>

#include "common/file_util.h"
#include "common/program_entry.h"
#include "model/linear_svm.h"
#include "tools/single_model_scorer.h"

namespace {

// Buckets of the alpha table of a model that is only loaded and scored.
constexpr int kScoringAlphaCapacity = 100000;

Status score(const std::string& testFile, const std::string& modelFile,
             const std::string& predictionsFile) {
  Status status = checkOutputIsNoInput(predictionsFile, {testFile, modelFile});
  if (!status.isOk()) return status;
  LinearSVM model(kScoringAlphaCapacity);
  status = model.load(modelFile);
  if (!status.isOk()) return status;
  TestScores scores;
  status = scoreIntoPredictionsFile(testFile, &model, predictionsFile, &scores);
  if (!status.isOk()) return status;
  if (scores.instancesScored < kMinTestInstances) return Status::error("Wrong test file");
  const double errorRate = static_cast<double>(scores.errors[0]) / scores.instancesScored;
  std::cout << "0/1 error_rate= " << errorRate << '\n' << "accuracy= " << 1 - errorRate << '\n';
  return Status::ok();
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramInterface program{"forestScore",
                                 "Usage: ./forestScore test_file model_file prediction_output\n",
                                 UsageStream::kStandardError,
                                 "",
                                 3,
                                 "scoring"};
  std::vector<std::string> files;
  return runProgram(argc, argv, program,
                    {[&](const CommandLine& line) {
                       files = line.arguments;
                       return Status::ok();
                     },
                     [&] { return score(files[0], files[1], files[2]); }});
}
