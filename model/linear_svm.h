#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

#include "common/bias_feature.h"
#include "common/feature_map.h"
#include "common/weight_vector.h"
#include "model/alpha_table.h"
#include "model/model.h"

namespace forest {

// The one concrete model: decision value w . x, with the alpha of every contributing instance kept
// so that the weights stay equal to the sum of alpha y x as alphas change. A model may end in a
// bias feature (the last index of its dimension): its weight is then the intercept, and the model
// file records the bias value on a line after the weights.
class LinearSVM : public SVM, public Saveable {
 public:
  // A zero model of the given dimension, an empty alpha table of alphaCapacity buckets.
  LinearSVM(int dimension, int alphaCapacity, int classId);
  // A model for loading: no weights until load().
  explicit LinearSVM(int alphaCapacity);
  ~LinearSVM() override;
  LinearSVM(const LinearSVM&) = delete;
  LinearSVM& operator=(const LinearSVM&) = delete;

  int getClassId() override;
  // w . x; with a bias feature, x's features at or above its index are ignored and the bias value
  // takes their place, so instances with and without the feature appended score alike.
  double predict(Instance* x) override;
  double predict(const InstanceView& x) override;

  void scaleW(double s) override;
  double squaredNormW() override;
  void updateWeight(double s, simple_sparse_vector* x) override;
  double getAlpha(Instance* x) override;
  double getAlpha(int instanceId) override;
  void requestAlpha(int instanceId) override { alphas_->request(instanceId); }
  void updateAlpha(Instance* x, double alpha) override;
  void updateAlpha(const InstanceView& x, double alpha) override;
  void clearAlpha() override;
  int alphaSize() override;
  int alphaCap() override;
  bool isSV(Instance* x) override;
  void clearPredCache() override {}

  // Writes "class: c", the dimension, the weight line, and "bias: value" when the model has a bias
  // feature.
  Status save(const std::string& path) override;
  // Reads such a file; without a bias line the model has no bias feature. A bias line must give a
  // value above 0, in a file of dimension at least 1.
  Status load(const std::string& path) override;
  // The text of save and load, for files that hold more than one model: write returns whether os
  // took every byte; read reads in to its end and its errors begin with source (a file name).
  bool write(std::ostream& os) const;
  Status read(std::istream& in, const std::string& source);

  // Makes the last index of the dimension a bias feature of the given value; a value at or below 0
  // removes it, and so does a model without weights or of dimension 0 (it has no index to give).
  void setBias(double value);
  // The bias feature (not enabled() when the model has none).
  const BiasFeature& biasFeature() const { return bias_; }
  // The model's weights are over the dense range of featureMap (trained on renumbered data): the
  // model file is written with the original indices and dimension. Null: written as they are.
  void setFeatureMap(std::shared_ptr<const FeatureMap> featureMap) {
    featureMap_ = std::move(featureMap);
  }

  // +1 when x's label is the class id, -1 otherwise.
  int y(int label) const { return label == classId_ ? 1 : -1; }
  int y(const Instance* x) const { return y(x->label); }
  // Keeps the alphas in a dense array indexed by instance identifier, for a trainer whose instances
  // are identified 0..instanceCount-1 (all in memory); drops the alphas stored so far.
  void useDenseAlphas(int instanceCount) { alphas_->useDenseIdentifiers(instanceCount); }
  // The weights; REQUIRES a model built with a dimension or loaded.
  WeightVector& weights() override { return *w_; }
  int dimension() const;

 private:
  // The decision value of features; the alpha update of the instance identified so.
  double decisionValue(FeatureSpan x) const;
  void setAlpha(int instanceId, int label, FeatureSpan features, double alpha);

  int classId_ = 0;
  std::unique_ptr<WeightVector> w_;
  std::unique_ptr<AlphaTable> alphas_;
  BiasFeature bias_;
  std::shared_ptr<const FeatureMap> featureMap_;
};

}  // namespace forest
