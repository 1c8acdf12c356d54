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
  explicit FakeSVM(int classId_ = 1) : classId(classId_) {}

  void setPrediction(const Instance* x, double f) { predictions[x->instanceId] = f; }
  void setSquaredNormW(double value) { squaredNorm = value; }
  int clearPredCacheCalls() const { return predCacheClears; }

  int getClassId() override { return classId; }
  double predict(Instance* x) override { return predict(InstanceView::of(*x)); }
  double predict(const InstanceView& x) override {
    auto it = predictions.find(x.instanceId);
    return it == predictions.end() ? 0.0 : it->second;
  }
  void scaleW(double s) override {}
  double squaredNormW() override { return squaredNorm; }
  void updateWeight(double s, simple_sparse_vector* x) override {}
  double getAlpha(Instance* x) override { return getAlpha(x->instanceId); }
  double getAlpha(int instanceId) override {
    auto it = alphas.find(instanceId);
    return it == alphas.end() ? 0.0 : it->second;
  }
  void requestAlpha(int) override {}
  void updateAlpha(Instance* x, double alpha) override { updateAlpha(InstanceView::of(*x), alpha); }
  void updateAlpha(const InstanceView& x, double alpha) override {
    if (alpha > 1e-12) {
      alphas[x.instanceId] = alpha;
    } else {
      alphas.erase(x.instanceId);
    }
  }
  void clearAlpha() override { alphas.clear(); }
  int alphaSize() override { return static_cast<int>(alphas.size()); }
  int alphaCap() override { return 1; }
  bool isSV(Instance* x) override { return getAlpha(x) != 0; }
  void clearPredCache() override { ++predCacheClears; }
  WeightVector& weights() override { return w; }

 private:
  int classId;
  double squaredNorm = 0.0;
  int predCacheClears = 0;
  WeightVector w{1};
  std::map<int, double> predictions;
  std::map<int, double> alphas;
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
