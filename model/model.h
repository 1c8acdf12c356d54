#pragma once

#include <string>

#include "common/instance.h"
#include "common/instance_view.h"
#include "common/sparse_vector.h"
#include "common/status.h"
#include "common/weight_vector.h"

namespace forest {

// A binary classifier of one class (the class id) against all other labels.
class Model {
 public:
  virtual ~Model() = default;
  virtual int getClassId() = 0;
  // The decision value of x (positive: the class id).
  virtual double predict(Instance* x) = 0;
};

// A model from which one instance's contribution can be withdrawn.
class OutlierRemovable : public virtual Model {
 public:
  virtual void outlierRemove(Instance* x) = 0;
};

// A linear SVM as the solvers see it: weights, and the dual variable (alpha) of every instance that
// contributes to them, keyed by instance identifier.
class SVM : public OutlierRemovable {
 public:
  // updateAlpha(x, 0): drops x's alpha and its share of the weights.
  void outlierRemove(Instance* x) override { updateAlpha(x, 0.0); }
  using Model::predict;

  virtual void scaleW(double s) = 0;
  virtual double squaredNormW() = 0;
  virtual void updateWeight(double s, simple_sparse_vector* x) = 0;
  virtual double getAlpha(Instance* x) = 0;
  // Sets x's alpha (alphas of 1e-12 or less are not stored) and moves the weights by the change
  // times y times x's features.
  virtual void updateAlpha(Instance* x, double alpha) = 0;
  virtual void clearAlpha() = 0;
  virtual int alphaSize() = 0;
  virtual int alphaCap() = 0;
  virtual bool isSV(Instance* x) = 0;
  virtual void clearPredCache() = 0;
  // The same on an instance seen through a view (one of an InstanceArray, say): its decision value,
  // the alpha of an identifier, and the alpha's update.
  virtual double predict(const InstanceView& x) = 0;
  virtual double getAlpha(int instanceId) = 0;
  // A getAlpha(instanceId) soon: lets the model ask the memory for it ahead. Changes no result.
  virtual void requestAlpha(int instanceId) = 0;
  virtual void updateAlpha(const InstanceView& x, double alpha) = 0;
  // The weights themselves, for the solvers and selectors that work on them directly.
  virtual WeightVector& weights() = 0;
};

// A model that can be written to and read from a model file.
class Saveable : public virtual Model {
 public:
  // Writes the model file atomically; an error names the path.
  virtual Status save(const std::string& path) = 0;
  // Reads a model file. A file that cannot be opened gives the error "read model fails"; a
  // malformed one an error naming the file.
  virtual Status load(const std::string& path) = 0;
};

}  // namespace forest
