/*
 * Parses the parts of a model's text around its weights: the class header before them and the bias
 * line after. Both readers return a Status whose error begins with source and pass the value out
 * through a pointer.
 */
#include "model/model_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/bias_feature.h"

namespace forest {

namespace {

// A whole-token signed decimal integer that fits an int.
bool parseClassId(const std::string& token, int* classId) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  // std::from_chars accepts a minus sign but no plus, so "+3" is read from the 3.
  if (begin != end && *begin == '+') ++begin;
  const auto [next, error] = std::from_chars(begin, end, *classId);
  // Requiring next == end turns down "3x", where the conversion itself succeeds.
  return error == std::errc() && next == end && begin != end;
}

}  // namespace

Status readClassHeader(std::istream& in, const std::string& source, int* classId) {
  std::string header;
  std::string classToken;
  if (!(in >> header >> classToken) || header != "class:" || !parseClassId(classToken, classId)) {
    // A multiclass file is sound, only not of the kind asked for: say so rather than call it
    // malformed.
    if (header == "classes:") {
      return Status::error(source +
                           ": a multiclass model file, where a single-class model file (\"class: "
                           "<label>\") is needed");
    }
    return Status::error(source + ": missing the \"class: <label>\" header");
  }
  return Status::ok();
}

Status parseBiasLine(const std::string& trailer, const std::string& source, double* bias) {
  const std::size_t keyLength = std::strlen(kBiasLineKey);
  *bias = 0.0;
  // compare clamps to the trailer's length, so an empty or short trailer simply differs and means
  // no bias.
  if (trailer.compare(0, keyLength, kBiasLineKey) != 0) return Status::ok();
  const char* begin = trailer.data() + keyLength;
  const char* end = trailer.data() + trailer.size();
  while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
  if (begin != end && *begin == '+') ++begin;
  double value = 0.0;
  const auto [next, error] = std::from_chars(begin, end, value);
  // "bias: 1" followed by a newline passes and "bias: 1x" does not; text after that white space is
  // not examined.
  const bool wholeToken = next == end || std::isspace(static_cast<unsigned char>(*next));
  // Written as !(value > 0) so that NaN, which from_chars can parse, is rejected too.
  if (error != std::errc() || next == begin || !wholeToken || !(value > 0) ||
      !std::isfinite(value)) {
    return Status::error(source + ": the bias line does not give a finite value above 0");
  }
  *bias = value;
  return Status::ok();
}

}  // namespace forest
