#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

#include "common/instance.h"
#include "common/weight_vector.h"
#include "model/model.h"

using namespace forest;

namespace testing_support {

// A model whose decision values are set per instance, so that tests of objectives and selectors
// choose every loss directly. Alphas are kept as LinearSVM keeps them (none at 1e-12 or less), but
// they do not move the decision values.
class FakeSVM : public SVM {
 public:
  explicit FakeSVM(int classId = 1) : classId_(classId) {}

  void setPrediction(const Instance* x, double f) { predictions_[x->instanceId] = f; }
  void setSquaredNormW(double value) { squaredNorm_ = value; }
  int clearPredCacheCalls() const { return predCacheClears_; }

  int getClassId() override { return classId_; }
  double predict(Instance* x) override { return predict(InstanceView::of(*x)); }
  double predict(const InstanceView& x) override {
    auto it = predictions_.find(x.instanceId);
    return it == predictions_.end() ? 0.0 : it->second;
  }
  void scaleW(double s) override {}
  double squaredNormW() override { return squaredNorm_; }
  void updateWeight(double s, simple_sparse_vector* x) override {}
  double getAlpha(Instance* x) override { return getAlpha(x->instanceId); }
  double getAlpha(int instanceId) override {
    auto it = alphas_.find(instanceId);
    return it == alphas_.end() ? 0.0 : it->second;
  }
  void requestAlpha(int) override {}
  void updateAlpha(Instance* x, double alpha) override { updateAlpha(InstanceView::of(*x), alpha); }
  void updateAlpha(const InstanceView& x, double alpha) override {
    if (alpha > 1e-12) {
      alphas_[x.instanceId] = alpha;
    } else {
      alphas_.erase(x.instanceId);
    }
  }
  void clearAlpha() override { alphas_.clear(); }
  int alphaSize() override { return static_cast<int>(alphas_.size()); }
  int alphaCap() override { return 1; }
  bool isSV(Instance* x) override { return getAlpha(x) != 0; }
  void clearPredCache() override { ++predCacheClears_; }
  WeightVector& weights() override { return w_; }

 private:
  int classId_;
  double squaredNorm_ = 0.0;
  int predCacheClears_ = 0;
  WeightVector w_{1};
  std::map<int, double> predictions_;
  std::map<int, double> alphas_;
};

// An instance with the given features (ascending indices).
inline std::unique_ptr<Instance> makeInstance(
    int id, int label, std::initializer_list<std::pair<uint32_t, double>> features = {}) {
  auto x = std::make_unique<Instance>();
  x->instanceId = id;
  x->label = label;
  for (const auto& [index, value] : features) x->features->push_back(index, value);
  return x;
}

}  // namespace testing_support
