/*
 * Scores several model files in one pass over a test file and turns their error counts into a
 * curve over training time. scoreTrace loads the models, lends them to the shared scorer, pairs
 * each count with the time in the model's file name and sorts the points, which printTraceTable
 * then writes as error rates.
 */
#include "tools/trace_scorer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "common/data_loader.h"
#include "common/file_util.h"
#include "model/scoring_model.h"
#include "tools/scorer.h"

namespace forest {

namespace {

// Ascending time, NaN after every number (a strict weak ordering even for NaN names).
bool earlier(const TracePoint& a, const TracePoint& b) {
  if (std::isnan(a.time)) return false;
  return std::isnan(b.time) || a.time < b.time;
}

}  // namespace

double snapshotTime(const std::string& modelPath) {
  return std::strtod(lastPathComponent(modelPath).c_str(), nullptr);
}

Status scoreTrace(const std::string& testPath, const LineLimit& lineLimit,
                  const std::vector<std::string>& modelPaths, int threads, TraceScores* scores) {
  // models owns the objects and scored borrows them in the same order, so counts.errors[m] belongs
  // to modelPaths[m].
  std::vector<std::unique_ptr<ScoringModel>> models;
  std::vector<Model*> scored;
  for (const std::string& path : modelPaths) {
    models.push_back(std::make_unique<ScoringModel>());
    Status loaded = models.back()->load(path);
    if (!loaded.isOk()) return loaded;
    scored.push_back(models.back().get());
  }

  DataLoader test(testPath, lineLimit);
  TestScores counts;
  RandomGenerator random;  // never seeded: a run breaks ties as every other run does
  Status status = scoreTestFile(&test, scored, {}, random, threads, &counts);
  if (!status.isOk()) return status;

  // *scores is first touched here, so a failed load or pass leaves it as it was.
  scores->instancesScored = counts.instancesScored;
  scores->points.clear();
  for (std::size_t m = 0; m < modelPaths.size(); ++m) {
    scores->points.push_back({snapshotTime(modelPaths[m]), counts.errors[m]});
  }
  std::stable_sort(scores->points.begin(), scores->points.end(), earlier);
  return Status::ok();
}

void printTraceTable(const TraceScores& scores, std::ostream& out) {
  out << "time error\n" << std::flush;
  for (const TracePoint& point : scores.points) {
    // The cast keeps the division from truncating: 3 errors in 200 instances print 0.015, not 0.
    out << point.time << ' ' << static_cast<double>(point.errors) / scores.instancesScored << '\n'
        << std::flush;
  }
}

}  // namespace forest
