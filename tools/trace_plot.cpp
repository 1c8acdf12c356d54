/*
 * Turns a scored trace into an SVG picture and saves it. The points with a finite time become
 * pairs of time and error rate, the extremes of these pairs fix two Axis objects with round tick
 * steps, and two mappings built on the axes turn data values into pixels for the grid, labels,
 * curve and markers. The curve joins the points in the order given, so it runs from left to right
 * only if the scores are already sorted by time. The text is complete in memory before the output
 * file is written.
 */
#include "tools/trace_plot.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <vector>

#include "common/file_util.h"

namespace forest {

namespace {

// Picture and plot area, in pixels.
constexpr double kWidth = 720, kHeight = 450;
constexpr double kLeft = 80, kRight = 30, kTop = 50, kBottom = 60;
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;
constexpr int kWantedTicks = 5;

// A tick step of 1, 2 or 5 times a power of ten giving about kWantedTicks ticks over range.
double tickStep(double range) {
  // The range must be above 0, or the logarithm below has no finite value; the Axis constructor
  // sees to that. A range of 0.23 gives raw 0.046, power 0.01 and fraction 4.6, so the step is
  // 0.05.
  double raw = range / kWantedTicks;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double fraction = raw / power;
  // The 10 is the first step of the next decade: a range of 40 gives raw 8, which is nearer to 10
  // than to 5.
  double nice = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
  return nice * power;
}

// An axis from lo to hi, both multiples of the tick step.
struct Axis {
  Axis(double min, double max) {
    // Without a positive range tickStep would take the logarithm of 0 and fraction would divide by
    // 0.
    if (!(max > min)) max = min + 1;  // one point, or all at the same value
    step = tickStep(max - min);
    // Rounding outwards keeps the data between lo and hi: times from 0 to 37.02 get step 5 and an
    // axis from 0 to 40.
    lo = std::floor(min / step) * step;
    hi = std::ceil(max / step) * step;
  }
  double fraction(double v) const { return (v - lo) / (hi - lo); }
  // lo, lo + step, ..., hi (a bounded count, however the numbers round).
  std::vector<double> ticks() const {
    std::vector<double> values;
    // Rounded because the quotient may come out just below a whole number, and the loop would then
    // miss the tick at hi.
    double count = std::round((hi - lo) / step);
    for (int k = 0; k <= count && k <= 4 * kWantedTicks; ++k) values.push_back(lo + k * step);
    return values;
  }

  double lo, hi, step;
};

// Tick labels as the table writes numbers (six significant digits, so 3 * 0.1 shows as 0.3).
std::string label(double value) {
  std::ostringstream text;
  // Rounding can leave a tick that should be 0 at something like -1e-17; it is shown as a plain 0.
  text << (std::fabs(value) < 1e-12 ? 0.0 : value);
  return text.str();
}

}  // namespace

std::string traceSvg(const TraceScores& scores) {
  std::vector<std::pair<double, double>> curve;  // (time, error rate)
  for (const TracePoint& point : scores.points) {
    if (std::isfinite(point.time)) {
      // The cast avoids an integer division, which would give 0 for a rate below 1: 3 errors in
      // 200 instances make 0.015.
      curve.emplace_back(point.time, static_cast<double>(point.errors) / scores.instancesScored);
    }
  }
  // Starting from 0 puts 0 on both axes even when the first snapshot is late. With no points the
  // extremes stay 0, and Axis widens them to a range of 0 to 1.
  double minTime = 0, maxTime = 0, maxError = 0;
  for (const auto& [time, error] : curve) {
    minTime = std::min(minTime, time);
    maxTime = std::max(maxTime, time);
    maxError = std::max(maxError, error);
  }
  const Axis x(minTime, maxTime), y(0, maxError);
  const auto px = [&](double time) { return kLeft + x.fraction(time) * kPlotWidth; };
  // SVG counts y downwards, so the fraction is turned over: error 0 lies at y = 390 and the top of
  // the axis at y = 50.
  const auto py = [&](double error) { return kTop + (1 - y.fraction(error)) * kPlotHeight; };

  std::ostringstream svg;
  // Two fixed decimals apply to the coordinates; label formats with a stream of its own, so tick
  // texts are not affected.
  svg.setf(std::ios::fixed);
  svg.precision(2);
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kLeft + kPlotWidth / 2
      << "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">"
      << "Test error against training time (" << scores.instancesScored
      << " test instances)</text>\n";

  // Grid lines and tick labels.
  svg << "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  // SVG paints in document order, so the grid has to be written before the curve to lie beneath
  // it.
  for (double t : x.ticks()) {
    svg << "<line x1=\"" << px(t) << "\" y1=\"" << kTop << "\" x2=\"" << px(t) << "\" y2=\""
        << kTop + kPlotHeight << "\"/>\n";
  }
  for (double e : y.ticks()) {
    svg << "<line x1=\"" << kLeft << "\" y1=\"" << py(e) << "\" x2=\"" << kLeft + kPlotWidth
        << "\" y2=\"" << py(e) << "\"/>\n";
  }
  svg << "</g>\n<g fill=\"black\">\n";
  for (double t : x.ticks()) {
    svg << "<text x=\"" << px(t) << "\" y=\"" << kTop + kPlotHeight + 18
        << "\" text-anchor=\"middle\">" << label(t) << "</text>\n";
  }
  for (double e : y.ticks()) {
    svg << "<text x=\"" << kLeft - 8 << "\" y=\"" << py(e) + 4 << "\" text-anchor=\"end\">"
        << label(e) << "</text>\n";
  }
  svg << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\"" << kHeight - 15
      << "\" text-anchor=\"middle\">training time (seconds)</text>\n"
      << "<text transform=\"translate(22 " << kTop + kPlotHeight / 2
      << ") rotate(-90)\" text-anchor=\"middle\">test error</text>\n</g>\n";

  // Axes, then the curve with a marker on every point.
  svg << "<path d=\"M" << kLeft << ' ' << kTop << " V" << kTop + kPlotHeight << " H"
      << kLeft + kPlotWidth << "\" fill=\"none\" stroke=\"black\" stroke-width=\"1.5\"/>\n";
  if (!curve.empty()) {
    svg << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\" points=\"";
    for (const auto& [time, error] : curve) svg << px(time) << ',' << py(error) << ' ';
    svg << "\"/>\n<g fill=\"#1f5fbf\">\n";
    for (const auto& [time, error] : curve) {
      svg << "<circle cx=\"" << px(time) << "\" cy=\"" << py(error) << "\" r=\"3.5\"/>\n";
    }
    svg << "</g>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

Status writeTracePlot(const TraceScores& scores, const std::string& path) {
  const std::string svg = traceSvg(scores);
  // The conversion to bool hands a failed stream back to the writer as false.
  return writeFileAtomically(path, [&](std::ostream& out) { return bool(out << svg); });
}

}  // namespace forest
