#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace forest {

// The measures forestScore prints after its accuracy: for a single-class model the counts of the
// positive class, its precision, recall and F1, and the ROC AUC of the decision values; for a
// multiclass model the confusion matrix and each class's precision, recall and F1 with their macro
// average. A ratio whose denominator is 0 (precision without any positive prediction, recall
// without any positive instance, F1 when both are 0) counts as 0.

// Precision, recall and F1 of one class.
struct ClassMeasures {
  double precision = 0.0;
  double recall = 0.0;
  double f1 = 0.0;
};
// The measures of a class from its true positives, false positives and false negatives.
ClassMeasures classMeasures(int64_t truePositives, int64_t falsePositives, int64_t falseNegatives);

// A decision value and whether its instance is of the positive class.
struct ScoredInstance {
  double value = 0.0;
  bool positive = false;
};
// The area under the ROC curve: the chance that a random positive instance gets a larger decision
// value than a random negative one, ties counted half. A NaN ranks below every number (ties with
// other NaNs). NaN when there is no positive or no negative instance. Sorts on up to threads
// threads; the result does not depend on how many.
double rocAuc(std::vector<ScoredInstance> scored, int threads = 1);

// The report of a single-class model. A decision value above 0 predicts the positive class; 0 and
// NaN predict the negative one. Holds every decision value for the AUC: 16 bytes an instance.
class BinaryReport {
 public:
  // The AUC is computed on up to threads threads.
  explicit BinaryReport(int threads = 1) : threads_(threads) {}
  void add(double value, bool positive);
  // "TP= a FP= b TN= c FN= d", then "precision= ", "recall= ", "F1= " and "AUC= " lines; the AUC
  // reads "n/a (no positive instance)" or "n/a (no negative instance)" when a class is missing.
  void print(std::ostream& os) const;

 private:
  int64_t truePositives_ = 0;
  int64_t falsePositives_ = 0;
  int64_t trueNegatives_ = 0;
  int64_t falseNegatives_ = 0;
  int threads_;
  std::vector<ScoredInstance> scored_;
};

// The index of the largest of values (the class a multiclass model predicts): the first on ties; a
// NaN never wins over a number, and when all are NaN the first wins. REQUIRES values not empty.
std::size_t argMax(const std::vector<double>& values);

// Counts of true against predicted class for a multiclass model whose classes are labels (file
// order). Instances whose label is none of them are counted in one more row, "other".
class ConfusionMatrix {
 public:
  explicit ConfusionMatrix(std::vector<int> labels);
  // One instance of label trueLabel predicted as class predicted (an index into labels).
  void add(int trueLabel, std::size_t predicted);
  // Share of instances whose predicted class is their label; 0 without instances.
  double accuracy() const;
  // The table of "class precision recall F1 instances" lines, one per class and then "macro"
  // (the means over the classes), then the matrix: a header of the predicted classes and a line per
  // true class (and "other" when some instance has no class of the model).
  void printMeasures(std::ostream& os) const;

 private:
  std::vector<int> labels_;
  // counts_[t][p]: instances of true row t predicted as class p; row labels_.size() is "other".
  std::vector<std::vector<int64_t>> counts_;
  int64_t instances_ = 0;
};

}  // namespace forest
