#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/data_line.h"
#include "model/model.h"
#include "tools/scorer.h"

namespace forest {

// Appends to *lines the prediction line of instance k of a chunk, given every model's decision
// values for the chunk (values[m][k]), the line end included.
using PredictionLine = std::function<void(const std::vector<std::vector<double>>& values,
                                          std::size_t k, std::string* lines)>;

// The sign of the one model's decision value: "1", "-1", or "0" for exactly 0 or NaN.
void appendSignLine(const std::vector<std::vector<double>>& values, std::size_t k,
                    std::string* lines);
// Every model's decision value in model order, separated by blanks, in the lossless number form.
void appendDecisionValuesLine(const std::vector<std::vector<double>>& values, std::size_t k,
                              std::string* lines);

// Scores the test file at testPath (lines up to lineLimit), whose lines follow labelRule, with
// models, on threads threads (see scoreTestFile), and writes one prediction line per instance, in
// file order, to predictionsPath. observer (which may be empty) sees every chunk after its lines
// are written. The file is written whole or not at all: a run that fails while reading the test
// file, or finds no instance in it ("Wrong test file"), leaves an earlier predictions file
// untouched. An error names the file when it cannot be created (checked before the test file is
// read) or written.
Status scoreIntoPredictionsFile(const std::string& testPath, const LineLimit& lineLimit,
                                LabelRule labelRule, const std::vector<Model*>& models,
                                const std::string& predictionsPath, const PredictionLine& line,
                                const ScoredChunkObserver& observer, int threads,
                                TestScores* scores);

}  // namespace forest
