#pragma once

#include <cstdint>
#include <cstdlib>
#include <iosfwd>
#include <memory>
#include <string>

#include "common/sparse_vector.h"
#include "common/status.h"

namespace forest {

class FeatureMap;

// Dense weights stored as coefficients times a scale factor, so that scaling costs constant time,
// with the squared norm of the effective weights maintained incrementally.
class WeightVector {
 public:
  // d coefficients, all 0; scale factor 1; squared norm 0.
  explicit WeightVector(uint32_t d);
  WeightVector(const WeightVector& other);
  WeightVector& operator=(const WeightVector&) = delete;

  // Reads the text form that print writes ("d\n" then "i:v " pairs) with the checks and the
  // trailer of readWeightSection. *out is replaced only on success.
  static Status read(std::istream& is, const std::string& source,
                     std::unique_ptr<WeightVector>* out, std::string* trailer = nullptr);

  uint32_t dimension() const { return dimension_; }
  double scaleFactor() const { return scaleFactor_; }
  double squaredNorm() const { return squaredNorm_; }
  // Effective weight i (scale times coefficient); REQUIRES i < dimension.
  double weight(uint32_t i) const { return scaleFactor_ * coefficients_[i]; }
  // The unscaled coefficients; solvers that work on the array directly fold the scale in first.
  double* coefficients() { return coefficients_.get(); }
  const double* coefficients() const { return coefficients_.get(); }

  // w += s x with the squared norm updated exactly. Indices at or above the dimension are ignored.
  void add(FeatureSpan x, double s);
  void add(const simple_sparse_vector& x, double s) { add(x.span(), s); }
  // w += s u; folds the scale factor into the coefficients and recomputes the squared norm.
  void add(const WeightVector& u, double s);
  // w *= s in constant time; s == 0 resets the scale factor to 1 and zeroes the coefficients.
  void scale(double s);
  // Multiplies the coefficients by the scale factor and sets it to 1 (effective weights unchanged).
  void foldScale();
  // Sets the squared norm from the coefficients (after a solver rewrote them directly).
  void recomputeSquaredNorm();
  // Sets every coefficient and the squared norm to 0; the scale factor stays.
  void clear();
  // Sets coefficient i and adjusts the squared norm; REQUIRES i < dimension.
  void setWeight(uint32_t i, double value);

  // Text form: the dimension and a newline, then "i:w " for every non-zero coefficient and a
  // newline. Weights use the shortest form that reads back to the same double. With
  // originalIndices, the coefficients are those of a renumbered feature space and are written
  // with their original indices (ascending still) and the original dimension.
  void print(std::ostream& os, const FeatureMap* originalIndices = nullptr) const;

 private:
  uint32_t dimension_;
  double scaleFactor_ = 1.0;
  double squaredNorm_ = 0.0;
  struct FreeCoefficients {
    void operator()(double* c) const { std::free(c); }
  };
  // Zero-filled by calloc, so a large dimension costs memory only where weights are written.
  std::unique_ptr<double[], FreeCoefficients> coefficients_;
};

// Receives the content of a weight section as readWeightSection parses it.
class WeightSink {
 public:
  virtual ~WeightSink() = default;
  // The dimension d, once, before any weight; an error stops the reading with it.
  virtual Status dimension(uint32_t d) = 0;
  // A weight of the file in file order: index below d and above the index before it, value
  // finite.
  virtual void weight(uint32_t index, double value) = 0;
};

// Parses the text form that WeightVector::print writes ("d\n" then "i:v " pairs) from is into sink.
// The weights end at the end of the text or at a line that starts with a key: a word and a colon
// alone ("note: x"), or the bias line's key (kBiasLineKey, "bias: 1" or "bias:1"). Every token
// before is index:value with indices strictly ascending. Otherwise, and
// for a dimension above the largest int32, an index at or above d, or a value that cannot be read
// or is not finite, an error whose message starts with source (the file name), such as
// "source: weight token "x:1" is not index:value". When trailer is given, it receives the text
// from that key on (empty at the end).
Status readWeightSection(std::istream& is, const std::string& source, WeightSink* sink,
                         std::string* trailer = nullptr);

// The error of weights of dimension d that do not fit in memory:
// "source: dimension d needs more memory than there is".
Status weightsNeedMoreMemory(const std::string& source, uint32_t d);

// Sum over the pairs (i, v) of x of weight i times v; indices at or above the dimension add 0.
double operator*(FeatureSpan x, const WeightVector& w);
// The same over the pairs whose index is also below limit.
double dotBelow(FeatureSpan x, const WeightVector& w, uint32_t limit);
inline double operator*(const simple_sparse_vector& x, const WeightVector& w) {
  return x.span() * w;
}
inline double operator*(const WeightVector& w, const simple_sparse_vector& x) {
  return x.span() * w;
}

}  // namespace forest
