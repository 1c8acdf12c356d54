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

// The tokens of a weight section (tokens end at white space), read from a stream a block at a
// time: memory holds a block and the longest token, not the section.
class SectionTokens {
 public:
  explicit SectionTokens(std::istream& is) : is_(is) {}
  SectionTokens(const SectionTokens&) = delete;
  SectionTokens& operator=(const SectionTokens&) = delete;

  // The next token, empty at the end; valid until the next call. *lineStart tells whether a line
  // end came between it and the token before.
  std::string_view next(bool* lineStart) {
    *lineStart = false;
    for (;;) {
      while (position_ < buffer_.size() && isSpace(buffer_[position_]))
        *lineStart |= buffer_[position_++] == '\n';
      if (position_ < buffer_.size()) break;
      token_ = position_;  // the token before is done with: keep no white space
      if (!refill()) return std::string_view();
    }
    token_ = position_;
    for (;;) {
      while (position_ < buffer_.size() && !isSpace(buffer_[position_])) ++position_;
      if (position_ < buffer_.size() || !refill()) break;
    }
    return std::string_view(buffer_.data() + token_, position_ - token_);
  }

  // The text from the last token returned on, to the end of the stream.
  std::string restFromLastToken() {
    while (refill()) {
    }
    return buffer_.substr(token_);
  }

 private:
  // White space as the C locale has it, without a call per byte.
  static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  // Drops what lies before the last token, appends a block of the stream; false at its end.
  bool refill() {
    buffer_.erase(0, token_);
    position_ -= token_;
    token_ = 0;
    char block[1 << 16];
    is_.read(block, sizeof block);
    buffer_.append(block, static_cast<std::size_t>(is_.gcount()));
    return is_.gcount() > 0;
  }

  std::istream& is_;
  std::string buffer_;
  std::size_t position_ = 0;
  std::size_t token_ = 0;  // where the last token returned starts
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
  // from_chars takes a '-' of its own, which must not follow the '+'.
  if (first != end && *first == '+') {
    ++first;
    if (first != end && *first == '-') return false;
  }
  if (first == end) return false;
  const auto [next, error] = std::from_chars(first, end, *value);
  return error == std::errc() && next == end;
}

// The error of a weight token of the section read from source: "source: weight token "t" why".
Status weightTokenError(const std::string& source, std::string_view token, const std::string& why) {
  return Status::error(source + ": weight token " + quoteInput(token) + " " + why);
}

// The weights of the section after its dimension d, into sink; see readWeightSection.
Status readWeights(SectionTokens& tokens, uint64_t d, const std::string& source, WeightSink* sink,
                   std::string* trailer) {
  // Every token up to the end or to a line that starts with a key is one weight, "index:value"; a
  // token of any other form would otherwise end the weights unseen and drop those after it.
  bool first = true;
  uint64_t previous = 0;
  for (;;) {
    bool lineStart = false;
    const std::string_view token = tokens.next(&lineStart);
    if (token.empty()) break;
    if (lineStart && startsKeyLine(token)) {
      if (trailer != nullptr) *trailer = tokens.restFromLastToken();
      return Status::ok();
    }
    std::size_t colon = 0;
    while (colon < token.size() && token[colon] >= '0' && token[colon] <= '9') ++colon;
    if (colon == 0 || colon == token.size() || token[colon] != ':') {
      return weightTokenError(source, token, "is not index:value");
    }
    const std::string_view digits = token.substr(0, colon);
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
  if (trailer != nullptr) trailer->clear();
  return Status::ok();
}

}  // namespace

Status weightsNeedMoreMemory(const std::string& source, uint32_t d) {
  return Status::error(source + ": dimension " + std::to_string(d) +
                       " needs more memory than there is");
}

Status readWeightSection(std::istream& is, const std::string& source, WeightSink* sink,
                         std::string* trailer) {
  SectionTokens tokens(is);
  bool lineStart = false;
  const std::string_view dimension = tokens.next(&lineStart);
  uint64_t d = 0;
  const auto parsed = std::from_chars(dimension.data(), dimension.data() + dimension.size(), d);
  if (dimension.empty() || parsed.ec != std::errc() ||
      parsed.ptr != dimension.data() + dimension.size()) {
    return Status::error(source + ": missing the dimension");
  }
  // Dimensions are signed 32-bit counts everywhere else in the suite.
  if (d > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return Status::error(source + ": dimension " + std::to_string(d) + " is too large");
  }
  Status status = sink->dimension(static_cast<uint32_t>(d));
  if (!status.isOk()) return status;
  // Whatever runs out of memory from here on (the sink's weights, a token without end), the
  // weights of this dimension do not fit.
  try {
    return readWeights(tokens, d, source, sink, trailer);
  } catch (const std::bad_alloc&) {
    return weightsNeedMoreMemory(source, static_cast<uint32_t>(d));
  }
}

Status WeightVector::read(std::istream& is, const std::string& source,
                          std::unique_ptr<WeightVector>* out, std::string* trailer) {
  // Fills dense weights, allocated once the dimension is known.
  class DenseSink : public WeightSink {
   public:
    explicit DenseSink(const std::string& source) : source_(source) {}
    Status dimension(uint32_t d) override {
      try {
        weights_ = std::make_unique<WeightVector>(d);
      } catch (const std::bad_alloc&) {
        return weightsNeedMoreMemory(source_, d);
      }
      return Status::ok();
    }
    void weight(uint32_t index, double value) override {
      weights_->coefficients_[index] = value;
      weights_->squaredNorm_ += value * value;
    }
    std::unique_ptr<WeightVector> weights_;

   private:
    const std::string& source_;
  };
  DenseSink sink(source);
  Status status = readWeightSection(is, source, &sink, trailer);
  if (!status.isOk()) return status;
  *out = std::move(sink.weights_);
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
