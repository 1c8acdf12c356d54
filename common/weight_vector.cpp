#include "common/weight_vector.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <string_view>

#include "common/bias_feature.h"
#include "common/feature_map.h"
#include "common/number_format.h"
#include "common/quoted_input.h"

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

// A cursor over the text of a weight section, token by token (tokens end at white space).
class TextCursor {
 public:
  TextCursor(const char* begin, const char* end) : p_(begin), end_(end) {}

  // Skips white space; whether it passed a line end.
  bool skipSpace() {
    bool lineEnd = false;
    while (p_ != end_ && std::isspace(static_cast<unsigned char>(*p_))) lineEnd |= *p_++ == '\n';
    return lineEnd;
  }
  bool atEnd() const { return p_ == end_; }
  const char* position() const { return p_; }

  // An unsigned decimal number; false (cursor unmoved) if there is none.
  bool readUnsigned(uint64_t* value) {
    skipSpace();
    const char* first = p_;
    auto [next, error] = std::from_chars(p_, end_, *value);
    if (error != std::errc() || next == first) return false;
    p_ = next;
    return true;
  }

  // The token at the cursor (REQUIRES: not at white space), which the cursor then passes.
  std::string_view readToken() {
    const char* first = p_;
    while (p_ != end_ && !std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    return std::string_view(first, static_cast<std::size_t>(p_ - first));
  }
  // The token at the cursor, which the cursor does not pass.
  std::string_view peekToken() const { return TextCursor(p_, end_).readToken(); }

 private:
  const char* p_;
  const char* end_;
};

// Whether token, first on its line, starts a line after the weights: a word and a colon alone
// ("note:", for newer readers), or the bias line's key, whose value may follow without a blank.
bool startsKeyLine(std::string_view token) {
  if (token.compare(0, std::strlen(kBiasLineKey), kBiasLineKey) == 0) return true;
  if (token.size() < 2 || token.back() != ':' ||
      !std::isalpha(static_cast<unsigned char>(token[0])))
    return false;
  for (std::size_t k = 1; k + 1 < token.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(token[k]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

// A floating-point number that is the whole of text (a leading '+' allowed, as stream extraction
// allows it).
bool parseWholeDouble(std::string_view text, double* value) {
  const char* first = text.data();
  const char* end = first + text.size();
  if (first != end && *first == '+') ++first;
  const auto [next, error] = std::from_chars(first, end, *value);
  return error == std::errc() && next == end && first != end;
}

// The error of a weight token of the section read from source: "source: weight token "t" why".
Status weightTokenError(const std::string& source, std::string_view token, const std::string& why) {
  return Status::error(source + ": weight token " + quoteInput(token) + " " + why);
}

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
  // Every token up to the end or to a line that starts with a key is one weight, "index:value"; a
  // token of any other form would otherwise end the weights unseen and drop those after it.
  bool first = true;
  uint64_t previous = 0;
  for (;;) {
    const bool lineStart = cursor.skipSpace();
    if (cursor.atEnd() || (lineStart && startsKeyLine(cursor.peekToken()))) break;
    const std::string_view token = cursor.readToken();
    const std::size_t colon = token.find(':');
    const std::string_view digits = token.substr(0, colon);
    if (colon == std::string_view::npos || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return weightTokenError(source, token, "is not index:value");
    }
    uint64_t index = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (parsed.ec != std::errc() || index >= d) {
      return Status::error(source + ": weight index " + std::string(digits) +
                           " is not below the dimension " + std::to_string(d));
    }
    // Ascending indices give every weight once, as print writes them.
    if (!first && index <= previous) {
      return weightTokenError(source, token,
                              "is not above the index before it, " + std::to_string(previous));
    }
    double value = 0.0;
    if (!parseWholeDouble(token.substr(colon + 1), &value)) {
      return Status::error(source + ": cannot read the value of weight " + std::to_string(index));
    }
    // A NaN weight makes every decision value NaN, an infinite one makes them infinite or NaN.
    if (!std::isfinite(value)) {
      return Status::error(source + ": weight " + std::to_string(index) +
                           " is not a finite number");
    }
    sink->weight(static_cast<uint32_t>(index), value);
    first = false;
    previous = index;
  }
  if (trailer != nullptr) {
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
