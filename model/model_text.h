#pragma once

#include <istream>
#include <memory>
#include <string>

#include "common/status.h"

namespace forest {

// The text of one model, as LinearSVM writes it: "class: c", the weight section, and an optional
// "bias: value" line. Read here for every kind of model that holds it, whatever holds the weights.

// Reads the "class: <label>" header; an error naming source when it is missing or malformed, or
// when the text is a multiclass model file's ("classes: ...").
Status readClassHeader(std::istream& in, const std::string& source, int* classId);

// The bias value of the text after the weight section: 0 unless it starts with "bias:", which must
// be followed by a number above 0. Any other text there is left for newer readers and ignored.
Status parseBiasLine(const std::string& trailer, const std::string& source, double* bias);

// Reads one model's text into *classId, *weights (read by Weights::read, as WeightVector::read
// reads them) and *bias (0 without a bias line); a bias line needs a dimension of at least 1.
template <typename Weights>
Status readModelText(std::istream& in, const std::string& source, int* classId,
                     std::unique_ptr<Weights>* weights, double* bias) {
  Status status = readClassHeader(in, source, classId);
  if (!status.isOk()) return status;
  std::string trailer;
  status = Weights::read(in, source, weights, &trailer);
  if (!status.isOk()) return status;
  status = parseBiasLine(trailer, source, bias);
  if (!status.isOk()) return status;
  if (*bias > 0 && (*weights)->dimension() == 0) {
    return Status::error(source + ": a bias line needs a dimension of at least 1");
  }
  return Status::ok();
}

}  // namespace forest
