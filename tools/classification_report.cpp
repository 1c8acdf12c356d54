/*
 * Turns predictions into counts and quality measures and prints them. BinaryReport counts outcomes
 * as instances arrive and keeps their decision values, because the AUC needs all of them ranked
 * together; ConfusionMatrix keeps only a table of counts. Both get precision, recall and F1 from
 * classMeasures, whose divisions go through ratio. rocAuc sorts its own copy of the values and
 * walks it one group of ties at a time. Printing changes no state.
 */
#include "tools/classification_report.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <ostream>

#include "common/parallel_task.h"

namespace forest {

namespace {

// Converts before dividing, since integer division would cut nearly every ratio to 0.
double ratio(int64_t numerator, int64_t denominator) {
  return denominator == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
}

// NaN first, then ascending.
bool ranksBelow(double a, double b) {
  if (std::isnan(a)) return !std::isnan(b);
  return !std::isnan(b) && a < b;
}

// Must agree with ranksBelow: two values tie exactly when neither ranks below the other. A plain
// == would make a NaN differ from itself, and the grouping loop in rocAuc would then never get
// past it.
bool sameRank(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Sorts scored by rank: on up to threads threads, runs of it apart, then merged pairwise. Equal
// ranks may come out in any order, which no measure depends on.
void sortByRank(std::vector<ScoredInstance>* scored, int threads) {
  // std::sort and std::inplace_merge need a strict weak ordering, which a bare < is not once NaNs
  // are present.
  const auto below = [](const ScoredInstance& a, const ScoredInstance& b) {
    return ranksBelow(a.value, b.value);
  };
  // Shorter runs are not worth a thread.
  constexpr std::size_t kRunLength = 1 << 15;
  // With 100,000 instances and 8 threads, 100000 / 32768 allows 3 runs, bounded at 0, 33333, 66666
  // and 100000.
  const std::size_t runs =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, scored->size() / kRunLength));
  const auto begin = scored->begin();
  std::vector<std::size_t> bounds;
  for (std::size_t r = 0; r <= runs; ++r) bounds.push_back(scored->size() * r / runs);
  bool parallel = runs > 1;
  std::vector<std::future<void>> sorting;
  for (std::size_t r = 0; r < runs; ++r) {
    sorting.push_back(
        startTask([=] { std::sort(begin + bounds[r], begin + bounds[r + 1], below); }, &parallel));
  }
  // Every run must be sorted before merging starts; get() also passes on an exception from a task.
  for (std::future<void>& run : sorting) run.get();
  // The width counts runs already merged together. With 3 runs, width 1 merges runs 0 and 1 and
  // leaves run 2 without a partner; width 2 then merges it in, with the end clamped to the last
  // bound.
  for (std::size_t width = 1; width < runs; width *= 2) {
    for (std::size_t r = 0; r + width < runs; r += 2 * width) {
      std::inplace_merge(begin + bounds[r], begin + bounds[r + width],
                         begin + bounds[std::min(r + 2 * width, runs)], below);
    }
  }
}

}  // namespace

// With 3 true positives, 1 false positive and 2 false negatives, precision is 0.75, recall 0.6 and
// F1 0.9 / 1.35, about 0.667.
ClassMeasures classMeasures(int64_t truePositives, int64_t falsePositives, int64_t falseNegatives) {
  ClassMeasures m;
  m.precision = ratio(truePositives, truePositives + falsePositives);
  m.recall = ratio(truePositives, truePositives + falseNegatives);
  const double sum = m.precision + m.recall;
  m.f1 = sum == 0.0 ? 0.0 : 2 * m.precision * m.recall / sum;
  return m;
}

// Takes the values by copy because sorting reorders them. For negatives at 1 and 2 and positives
// at 2 and 3, the wins are 1.5 and 2, so the area is 3.5 / 4 = 0.875.
double rocAuc(std::vector<ScoredInstance> scored, int threads) {
  sortByRank(&scored, threads);
  // Each positive wins over the negatives ranked below it and half-wins over those tied with it.
  double wins = 0.0;
  int64_t negativesBelow = 0;
  int64_t positives = 0;
  for (std::size_t begin = 0; begin < scored.size();) {
    std::size_t end = begin;
    int64_t tiedPositives = 0;
    int64_t tiedNegatives = 0;
    for (; end < scored.size() && sameRank(scored[end].value, scored[begin].value); ++end) {
      (scored[end].positive ? tiedPositives : tiedNegatives) += 1;
    }
    wins += static_cast<double>(tiedPositives) *
            (static_cast<double>(negativesBelow) + 0.5 * tiedNegatives);
    // Added only after the wins of this group, or tied negatives would count as beaten.
    negativesBelow += tiedNegatives;
    positives += tiedPositives;
    begin = end;
  }
  if (positives == 0 || negativesBelow == 0) return std::numeric_limits<double>::quiet_NaN();
  return wins / (static_cast<double>(positives) * static_cast<double>(negativesBelow));
}

// Exactly one counter goes up per instance, so print can take TP + FN as the number of positives
// and FP + TN as that of negatives.
void BinaryReport::add(double value, bool positive) {
  const bool predictedPositive = value > 0;
  if (positive) {
    ++(predictedPositive ? truePositives_ : falseNegatives_);
  } else {
    ++(predictedPositive ? falsePositives_ : trueNegatives_);
  }
  scored_.push_back({value, positive});
}

void BinaryReport::print(std::ostream& os) const {
  const ClassMeasures m = classMeasures(truePositives_, falsePositives_, falseNegatives_);
  os << "TP= " << truePositives_ << " FP= " << falsePositives_ << " TN= " << trueNegatives_
     << " FN= " << falseNegatives_ << '\n'
     << "precision= " << m.precision << '\n'
     << "recall= " << m.recall << '\n'
     << "F1= " << m.f1 << '\n'
     << "AUC= ";
  // The AUC ranks positives against negatives: without one of them there is nothing to rank.
  if (truePositives_ + falseNegatives_ == 0) {
    os << "n/a (no positive instance)\n";
  } else if (falsePositives_ + trueNegatives_ == 0) {
    os << "n/a (no negative instance)\n";
  } else {
    os << rocAuc(scored_, threads_) << '\n';
  }
}

// The strict > keeps the first of equal values. Comparisons with NaN are false, so the second
// condition is what moves off a leading NaN: {NaN, -1, -1} gives 1.
std::size_t argMax(const std::vector<double>& values) {
  std::size_t best = 0;
  for (std::size_t m = 1; m < values.size(); ++m) {
    if (values[m] > values[best] || (std::isnan(values[best]) && !std::isnan(values[m]))) best = m;
  }
  return best;
}

// The sizes come from labels_, which is declared before counts_ and so is already filled; the
// parameter has been moved from by then.
ConfusionMatrix::ConfusionMatrix(std::vector<int> labels)
    : labels_(std::move(labels)),
      counts_(labels_.size() + 1, std::vector<int64_t>(labels_.size(), 0)) {}

// An unknown label makes find return the end, whose offset is the index of the "other" row. The
// predicted index is not checked and must be below the number of labels.
void ConfusionMatrix::add(int trueLabel, std::size_t predicted) {
  const std::size_t row = static_cast<std::size_t>(
      std::find(labels_.begin(), labels_.end(), trueLabel) - labels_.begin());
  ++counts_[row][predicted];
  ++instances_;
}

// Instances in the "other" row have no diagonal cell, so they count as wrong.
double ConfusionMatrix::accuracy() const {
  int64_t correct = 0;
  for (std::size_t c = 0; c < labels_.size(); ++c) correct += counts_[c][c];
  return ratio(correct, instances_);
}

void ConfusionMatrix::printMeasures(std::ostream& os) const {
  const std::size_t k = labels_.size();
  ClassMeasures macro;
  os << "class precision recall F1 instances\n";
  for (std::size_t c = 0; c < k; ++c) {
    int64_t predictedAsC = 0;
    for (const std::vector<int64_t>& row : counts_) predictedAsC += row[c];
    int64_t ofClassC = 0;
    for (int64_t n : counts_[c]) ofClassC += n;
    const int64_t tp = counts_[c][c];
    // The column total includes the "other" row, so an instance of an unknown label is a false
    // positive of the class it was given.
    const ClassMeasures m = classMeasures(tp, predictedAsC - tp, ofClassC - tp);
    os << labels_[c] << ' ' << m.precision << ' ' << m.recall << ' ' << m.f1 << ' ' << ofClassC
       << '\n';
    macro.precision += m.precision;
    macro.recall += m.recall;
    macro.f1 += m.f1;
  }
  const double classes = static_cast<double>(k);
  // Each class weighs the same whatever its size, and the macro F1 is the mean of the class F1
  // values, not the F1 of the mean precision and recall.
  macro = {macro.precision / classes, macro.recall / classes, macro.f1 / classes};
  os << "macro " << macro.precision << ' ' << macro.recall << ' ' << macro.f1 << ' ' << instances_
     << '\n';
  os << "confusion matrix (rows: true class, columns: predicted class)\n";
  os << "true\\predicted";
  for (int label : labels_) os << ' ' << label;
  os << '\n';
  for (std::size_t row = 0; row < counts_.size(); ++row) {
    const bool other = row == k;
    int64_t rowTotal = 0;
    for (int64_t n : counts_[row]) rowTotal += n;
    if (other && rowTotal == 0) continue;
    if (other) {
      os << "other";
    } else {
      os << labels_[row];
    }
    for (int64_t n : counts_[row]) os << ' ' << n;
    os << '\n';
  }
}

}  // namespace forest
