#pragma once

#include <memory>
#include <string>

#include "common/weight_vector.h"
#include "model/hash_table.h"
#include "model/model.h"

// The one concrete model: decision value w . x (no bias term), with the alpha of every contributing
// instance kept so that the weights stay equal to the sum of alpha y x as alphas change.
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
  double predict(Instance* x) override;

  void scaleW(double s) override;
  double snormW() override;
  void updateWeight(double s, simple_sparse_vector* x) override;
  double getAlpha(Instance* x) override;
  void updateAlpha(Instance* x, double alpha) override;
  void clearAlpha() override;
  int alphaSize() override;
  int alphaCap() override;
  bool isSV(Instance* x) override;
  void clearPredCache() override {}

  Status save(const std::string& path) override;
  Status load(const std::string& path) override;

  // +1 when x's label is the class id, -1 otherwise.
  int y(const Instance* x) const { return x->label == classId ? 1 : -1; }
  // The weights; REQUIRES a model built with a dimension or loaded.
  WeightVector& weights() { return *w; }
  int dimension() const;

 private:
  int classId = 0;
  std::unique_ptr<WeightVector> w;
  std::unique_ptr<HashTable<int, double>> alphas;
};
