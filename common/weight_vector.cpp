#include "common/weight_vector.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <new>
#include <ostream>

#include "common/feature_map.h"
#include "common/number_format.h"

namespace forest {

namespace {

// d zeroed coefficients; throws std::bad_alloc as new would when the memory cannot be had.
double* allocateCoefficients(uint32_t d) {
  void* c = std::calloc(d == 0 ? 1 : d, sizeof(double));
  if (c == nullptr) throw std::bad_alloc();
  return static_cast<double*>(c);
}

}  // namespace

WeightVector::WeightVector(uint32_t d) : dimension_(d), coefficients_(allocateCoefficients(d)) {}

WeightVector::WeightVector(const WeightVector& other)
    : dimension_(other.dimension_),
      scaleFactor_(other.scaleFactor_),
      squaredNorm_(other.squaredNorm_),
      coefficients_(allocateCoefficients(other.dimension_)) {
  std::memcpy(coefficients_.get(), other.coefficients_.get(), sizeof(double) * dimension_);
}

namespace {

// A cursor over the text of a weight section; the tokens are those stream extraction would see.
class TextCursor {
 public:
  TextCursor(const char* begin, const char* end) : p_(begin), end_(end) {}

  void skipSpace() {
    while (p_ != end_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
  }
  bool atEnd() const { return p_ == end_; }
  const char* position() const { return p_; }

  // An unsigned decimal number that fits 32 bits; false (cursor unmoved) if there is none.
  bool readUnsigned(uint64_t* value) {
    skipSpace();
    const char* first = p_;
    auto [next, error] = std::from_chars(p_, end_, *value);
    if (error != std::errc() || next == first) return false;
    p_ = next;
    return true;
  }

  // One character that is not white space; false at the end.
  bool readSeparator() {
    skipSpace();
    if (p_ == end_) return false;
    ++p_;
    return true;
  }

  // A floating-point number (a leading '+' allowed, as stream extraction allows it).
  bool readDouble(double* value) {
    skipSpace();
    const char* first = p_;
    if (first != end_ && *first == '+') ++first;
    auto [next, error] = std::from_chars(first, end_, *value);
    if (error != std::errc() || next == first) return false;
    p_ = next;
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace

Status weightsNeedMoreMemory(const std::string& source, uint32_t d) {
  return Status::error(source + ": dimension " + std::to_string(d) +
                       " needs more memory than there is");
}

Status readWeightSection(std::istream& is, const std::string& source, WeightSink* sink,
                         std::string* trailer) {
  // A weight section is at most the size of the model file; reading it whole lets it be parsed
  // from memory.
  std::string text;
  char block[1 << 16];
  while (is.read(block, sizeof block) || is.gcount() > 0)
    text.append(block, static_cast<std::size_t>(is.gcount()));
  TextCursor cursor(text.data(), text.data() + text.size());
  uint64_t d = 0;
  if (!cursor.readUnsigned(&d)) return Status::error(source + ": missing the dimension");
  // Dimensions are signed 32-bit counts everywhere else in the suite.
  if (d > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return Status::error(source + ": dimension " + std::to_string(d) + " is too large");
  }
  Status status = sink->dimension(static_cast<uint32_t>(d));
  if (!status.isOk()) return status;
  uint64_t index = 0;
  while (cursor.readUnsigned(&index)) {
    if (index >= d) {
      return Status::error(source + ": weight index " + std::to_string(index) +
                           " is not below the dimension " + std::to_string(d));
    }
    double value = 0.0;
    if (!cursor.readSeparator() || !cursor.readDouble(&value)) {
      return Status::error(source + ": cannot read the value of weight " + std::to_string(index));
    }
    // A NaN weight makes every decision value NaN, an infinite one makes them infinite or NaN.
    if (!std::isfinite(value)) {
      return Status::error(source + ": weight " + std::to_string(index) +
                           " is not a finite number");
    }
    sink->weight(static_cast<uint32_t>(index), value);
  }
  if (trailer != nullptr) {
    cursor.skipSpace();
    trailer->assign(text, static_cast<std::size_t>(cursor.position() - text.data()));
  }
  return Status::ok();
}

Status WeightVector::read(std::istream& is, const std::string& source,
                          std::unique_ptr<WeightVector>* out, std::string* trailer) {
  // Fills dense weights, allocated once the dimension is known.
  class DenseSink : public WeightSink {
   public:
    explicit DenseSink(const std::string& source) : source_(source) {}
    Status dimension(uint32_t d) override {
      try {
        weights = std::make_unique<WeightVector>(d);
      } catch (const std::bad_alloc&) {
        return weightsNeedMoreMemory(source_, d);
      }
      return Status::ok();
    }
    void weight(uint32_t index, double value) override {
      weights->coefficients_[index] = value;
      weights->squaredNorm_ += value * value;
    }
    std::unique_ptr<WeightVector> weights;

   private:
    const std::string& source_;
  };
  DenseSink sink(source);
  Status status = readWeightSection(is, source, &sink, trailer);
  if (!status.isOk()) return status;
  *out = std::move(sink.weights);
  return Status::ok();
}

void WeightVector::add(FeatureSpan x, double s) {
  const double a = scaleFactor_;
  double t1 = 0.0;
  double t2 = 0.0;
  double* c = coefficients_.get();
  for (const IndexValuePair& p : x) {
    if (p.index >= dimension_) continue;
    const double d = s * p.value;
    const double old = c[p.index];
    t1 += d * d;
    t2 += (old + old) * d;
    c[p.index] = d / a + old;
  }
  squaredNorm_ = (t2 * a + t1) + squaredNorm_;
}

void WeightVector::add(const WeightVector& u, double s) {
  double norm = 0.0;
  double* c = coefficients_.get();
  const double* uc = u.coefficients_.get();
  for (uint32_t i = 0; i < dimension_; ++i) {
    const double mine = c[i] * scaleFactor_;
    const double theirs = i < u.dimension_ ? uc[i] * u.scaleFactor_ : 0.0;
    c[i] = theirs * s + mine;
    norm += c[i] * c[i];
  }
  squaredNorm_ = norm;
  scaleFactor_ = 1.0;
}

void WeightVector::scale(double s) {
  squaredNorm_ = (s * s) * squaredNorm_;
  if (s != 0.0) {
    scaleFactor_ *= s;
  } else {
    scaleFactor_ = 1.0;
    std::memset(coefficients_.get(), 0, sizeof(double) * dimension_);
  }
}

void WeightVector::foldScale() {
  if (scaleFactor_ == 1.0) return;
  double* c = coefficients_.get();
  for (uint32_t i = 0; i < dimension_; ++i) c[i] *= scaleFactor_;
  scaleFactor_ = 1.0;
}

void WeightVector::recomputeSquaredNorm() {
  double norm = 0.0;
  const double* c = coefficients_.get();
  for (uint32_t i = 0; i < dimension_; ++i) {
    const double e = scaleFactor_ * c[i];
    norm += e * e;
  }
  squaredNorm_ = norm;
}

void WeightVector::clear() {
  std::memset(coefficients_.get(), 0, sizeof(double) * dimension_);
  squaredNorm_ = 0.0;
}

void WeightVector::setWeight(uint32_t i, double value) {
  double& c = coefficients_[i];
  const double before = scaleFactor_ * c;
  c = value;
  const double after = scaleFactor_ * value;
  squaredNorm_ += after * after - before * before;
}

void WeightVector::print(std::ostream& os, const FeatureMap* originalIndices) const {
  // Written in pieces so that a model of millions of weights never needs one huge string.
  constexpr std::size_t kFlushAt = 1 << 16;
  // The dimension continues past the mapped indices as the indices do (the bias feature).
  std::string text = std::to_string(
      originalIndices == nullptr ? dimension_ : originalIndices->original(dimension_));
  text += '\n';
  char digits[16];
  const double* c = coefficients_.get();
  for (uint32_t i = 0; i < dimension_; ++i) {
    if (c[i] == 0.0) continue;  // a NaN is written too
    const uint32_t index = originalIndices == nullptr ? i : originalIndices->original(i);
    text.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
    text += ':';
    appendDouble(text, scaleFactor_ * c[i]);
    text += ' ';
    if (text.size() >= kFlushAt) {
      os.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  text += '\n';
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

double dotBelow(FeatureSpan x, const WeightVector& w, uint32_t limit) {
  const uint32_t d = limit < w.dimension() ? limit : w.dimension();
  const double a = w.scaleFactor();
  const double* c = w.coefficients();
  double sum = 0.0;
  for (const IndexValuePair& p : x) {
    if (p.index < d) sum += (a * c[p.index]) * p.value;
  }
  return sum;
}

double operator*(FeatureSpan x, const WeightVector& w) { return dotBelow(x, w, w.dimension()); }

}  // namespace forest
