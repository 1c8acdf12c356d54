#pragma once

#include <string>

#include "model/model.h"
#include "tools/scorer.h"

// Scores the test file at testPath with model and writes one prediction line per instance, in
// file order, to predictionsPath: the sign of the decision value (1, -1, or 0 for exactly 0 or
// NaN). The file is written whole or not at all: a run that fails while reading the test file
// leaves an earlier predictions file untouched. An error names the file when it cannot be created
// (checked before the test file is read) or written.
Status scoreIntoPredictionsFile(const std::string& testPath, Model* model, const std::string& predictionsPath,
                                TestScores* scores);
