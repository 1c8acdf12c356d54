#pragma once

#include <istream>
#include <memory>
#include <string>

#include "common/bias_feature.h"
#include "model/compact_weights.h"
#include "model/model.h"

namespace forest {

// A linear model loaded only to be scored: read from the text LinearSVM writes, with the weights
// in CompactWeights, so that a model of a huge dimension and few weights costs little memory, and
// no alphas. Its decision values are those of the LinearSVM loaded from the same text, bit for
// bit. predict changes nothing, so any number of threads may call it at once.
class ScoringModel : public Model {
 public:
  // No weights until read or load: decision values 0.
  ScoringModel() = default;

  int getClassId() override { return classId_; }
  // w . x; with a bias feature, x's features at or above its index are ignored and the bias value
  // takes their place, as LinearSVM::predict does.
  double predict(Instance* x) override;

  // Reads a model file; "read model fails" when it cannot be opened, else LinearSVM::load's errors.
  Status load(const std::string& path);
  // Reads one model's text from in to its end; errors begin with source.
  Status read(std::istream& in, const std::string& source);

  const CompactWeights* weights() const { return weights_.get(); }
  const BiasFeature& biasFeature() const { return bias_; }

 private:
  int classId_ = 0;
  std::unique_ptr<CompactWeights> weights_;
  BiasFeature bias_;
};

}  // namespace forest
