#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/status.h"

namespace forest {

// One model of a trace scored on a test file: the training time its file name gives, and its
// errors over the instances scored.
struct TracePoint {
  double time = 0.0;
  int errors = 0;
};

// The learning curve of a trace: one point per model, sorted by time.
struct TraceScores {
  int instancesScored = 0;
  std::vector<TracePoint> points;
};

// The training time of a model file: the leading number (strtod) of the part of path after its
// last "/", 0 when it has none. A snapshot name "37.020000" gives 37.02.
double snapshotTime(const std::string& modelPath);

// Loads every model file (an unreadable one stops with its error, "read model fails" when it
// cannot be opened), then scores the test file once with all of them (its lines up to lineLimit),
// on threads threads (see scoreTestFile). The points come sorted by
// time, ascending; equal times keep the order of modelPaths, and a time that is not a number
// sorts last.
Status scoreTrace(const std::string& testPath, const LineLimit& lineLimit,
                  const std::vector<std::string>& modelPaths, int threads, TraceScores* scores);

// The table: "time error", then one line per point: its time and errors / instances scored, both
// in the default stream format; every line is flushed.
void printTraceTable(const TraceScores& scores, std::ostream& out);

}  // namespace forest
