/*
 * Scores instances with a linear model parsed from text: load opens the file and passes its stream
 * to read, which fills the members predict uses.
 */
#include "model/scoring_model.h"

#include "model/model_input.h"
#include "model/model_text.h"

namespace forest {

double ScoringModel::predict(Instance* x) {
  if (!weights_) return 0.0;
  const FeatureSpan features = x->features->span();
  if (!bias_.enabled()) return weights_->dotBelow(features, weights_->dimension());
  // The bias term comes last, as the appended feature would in the product.
  return weights_->dotBelow(features, bias_.index()) +
         weights_->weight(bias_.index()) * bias_.value();
}

Status ScoringModel::load(const std::string& path) {
  ModelInput in;
  const Status opened = in.open(path);
  return opened.isOk() ? in.finish(read(in.stream(), path)) : opened;
}

Status ScoringModel::read(std::istream& in, const std::string& source) {
  int classId = 0;
  std::unique_ptr<CompactWeights> weights;
  double bias = 0.0;
  Status status = readModelText(in, source, &classId, &weights, &bias);
  // Members are assigned only past this check, so a failed read keeps the earlier model.
  if (!status.isOk()) return status;
  classId_ = classId;
  weights_ = std::move(weights);
  // The bias weight is the last one: with dimension 5, its index is 4 and x supplies features 0 to
  // 3.
  bias_ = bias > 0 ? BiasFeature(weights_->dimension() - 1, bias) : BiasFeature();
  return Status::ok();
}

}  // namespace forest
