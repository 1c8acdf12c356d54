#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/instance.h"
#include "common/random.h"
#include "common/status.h"
#include "model/model.h"

namespace forest {

// Scoring of a labelled test file with trained models, shared by the scoring programs.

// Bytes of whole lines read per chunk: memory holds a few chunks per thread, whatever the size of
// the test file.
constexpr std::size_t kScoreChunkBytes = std::size_t(1) << 18;
// What the scoring programs say of a test file that cannot be opened or holds no instance.
constexpr char kWrongTestFile[] = "Wrong test file";

// Refuses a run that would read standard input ("-") for more than one of its inputs, a test file
// and model files: "the test file and the model file cannot both be standard input (-)", or
// "standard input (-) can be only one of the model files".
Status checkStandardInputReadOnce(const std::string& testPath,
                                  const std::vector<std::string>& modelPaths);

// Whether decision value s misclassifies an instance of true sign y (+1 or -1). A NaN is always an
// error (it predicts nothing, whatever produced it) and draws nothing; an s of exactly 0 draws a
// number from random: an odd one counts as the prediction -1, an even one as +1.
bool isScoreError(double s, int y, RandomGenerator& random);

// The counts of one pass over a test file: instances scored, and errors per model (model order).
struct TestScores {
  int instancesScored = 0;
  std::vector<int> errors;
};

// Sees every chunk once it is scored: the labels of its instances (in file order) and, for each
// model, their decision values. An error stops the pass and is returned by scoreTestFile.
using ScoredChunkObserver = std::function<Status(
    const std::vector<int>& labels, const std::vector<std::vector<double>>& decisionValues)>;

// Reads the test file once, chunk by chunk, and scores every instance with every model: y is +1
// when the label equals the model's class id, else -1; errors are counted model by model, each in
// file order (so ties draw from random in that order). observer may be empty. An instance is kept
// only while it is scored. A malformed line ends the pass with its "path:line: reason".
//
// The file is read on the calling thread, in chunks of about chunkBytes of whole lines (tests make
// them small); up to threads chunks at a time are parsed and scored on threads of their own (once
// a thread cannot be started, the rest on the calling thread), while the chunks are counted and
// handed to observer on the calling thread, in file order. So the scores, the observer's calls and
// the error reported (that of the first bad line) do not depend on threads. predict must be safe
// to call from several threads at once.
Status scoreTestFile(DataLoader* test, const std::vector<Model*>& models,
                     const ScoredChunkObserver& observer, RandomGenerator& random, int threads,
                     TestScores* scores, std::size_t chunkBytes = kScoreChunkBytes);

}  // namespace forest
