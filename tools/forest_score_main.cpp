// forestScore: applies one model file to a labelled test file, writes one prediction per instance
// and prints the 0/1 error rate and the accuracy.
#include <iostream>

#include "common/fatal.h"
#include "common/file_util.h"
#include "model/linear_svm.h"
#include "tools/single_model_scorer.h"

namespace {

// Buckets of the alpha table of a model that is only loaded and scored.
constexpr int kScoringAlphaCapacity = 100000;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) fatal("Usage: ./forestScore test_file model_file prediction_output");
  exitOnError(checkOutputIsNoInput(argv[3], {argv[1], argv[2]}));
  LinearSVM model(kScoringAlphaCapacity);
  exitOnError(model.load(argv[2]));
  TestScores scores;
  exitOnError(scoreIntoPredictionsFile(argv[1], &model, argv[3], &scores));
  if (scores.instancesScored < kMinTestInstances) fatal("Wrong test file");
  const double errorRate = static_cast<double>(scores.errors[0]) / scores.instancesScored;
  std::cout << "0/1 error_rate= " << errorRate << '\n' << "accuracy= " << 1 - errorRate << '\n';
  return 0;
}
