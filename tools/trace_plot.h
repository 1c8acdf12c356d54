#pragma once

#include <string>

#include "common/status.h"
#include "tools/trace_scorer.h"

namespace forest {

// The learning curve as an SVG picture: test error (vertical, from 0) against training time
// (horizontal), the points in time order joined by a line, with ticks and labelled axes. Points
// whose time is not a finite number are left out of the picture (the table still lists them).
std::string traceSvg(const TraceScores& scores);

// Writes traceSvg(scores) to path atomically; an error names the path.
Status writeTracePlot(const TraceScores& scores, const std::string& path);

}  // namespace forest
