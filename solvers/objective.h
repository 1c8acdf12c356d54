#pragma once

#include "common/instance.h"
#include "common/instance_view.h"
#include "model/model.h"
#include "solvers/class_weights.h"

namespace forest {

// The training problem an optimizer works on: per-instance loss and cost under one model.
// Interfaces are combined by virtual inheritance; each solver and selector takes, by its parameter
// type, the one it needs.
class Objective {
 public:
  virtual ~Objective() = default;
  // The cost C_i of an instance of label.
  virtual double getC(int label) = 0;
  double getC(Instance* x) { return getC(x->label); }
  virtual double squaredNormW() = 0;
  virtual double loss(Instance* x) = 0;
  virtual double truncLoss(Instance* x) = 0;
  // The loss at decision value f of an instance of label.
  virtual double loss(double f, int label) = 0;
  virtual double truncLoss(double f, int label) = 0;
  double loss(double f, Instance* x) { return loss(f, x->label); }
  double truncLoss(double f, Instance* x) { return truncLoss(f, x->label); }
};

// What dual coordinate descent needs: the dual gradient G of one alpha, its projection PG on the
// box, and the step, on an instance wherever it is stored.
class CDSolvable : public virtual Objective {
 public:
  virtual double dualGradient(const InstanceView& x) = 0;
  virtual double projGrad(const InstanceView& x, double G) = 0;
  virtual void updateCoordinate(const InstanceView& x, double G) = 0;
  // A visit to the alpha of instanceId soon (see SVM::requestAlpha).
  virtual void requestAlpha(int instanceId) = 0;
  double projectedDualGradient(Instance* x) {
    const InstanceView view = InstanceView::of(*x);
    return projGrad(view, dualGradient(view));
  }
};

class Shrinkable : public virtual Objective {
 public:
  virtual bool isShrinkable(Instance* x) = 0;
  virtual void clearShrinkStat() = 0;
  virtual void updateShrinkCriteria() = 0;
  virtual void cancelShrink() = 0;
  virtual double projGradAvg() = 0;
};

// The common base of the SVM objectives. It is itself an SVM: every model operation is forwarded
// to the bound model, so selectors and solvers hold the objective alone.
class SVMObjective : public virtual Objective,
                     public virtual CDSolvable,
                     public virtual Shrinkable,
                     public virtual SVM {
 public:
  // Sets the cost of positive and of negative instances.
  virtual void setC(double positiveCost, double negativeCost) = 0;
  // Sets the weight of each class, which multiplies the cost of its instances on either side.
  virtual void setClassWeights(ClassWeights weights) = 0;

  // Binds m (borrowed).
  void setModel(SVM* m) { model_ = m; }
  SVM* getModel() { return model_; }

  double squaredNormW() override { return model_->squaredNormW(); }
  void scaleW(double s) override { model_->scaleW(s); }
  void updateWeight(double s, simple_sparse_vector* x) override { model_->updateWeight(s, x); }
  int getClassId() override { return model_->getClassId(); }
  void clearPredCache() override { model_->clearPredCache(); }
  double predict(Instance* x) override { return model_->predict(x); }
  double getAlpha(Instance* x) override { return model_->getAlpha(x); }
  void updateAlpha(Instance* x, double alpha) override { model_->updateAlpha(x, alpha); }
  double predict(const InstanceView& x) override { return model_->predict(x); }
  double getAlpha(int instanceId) override { return model_->getAlpha(instanceId); }
  void requestAlpha(int instanceId) override { model_->requestAlpha(instanceId); }
  void updateAlpha(const InstanceView& x, double alpha) override { model_->updateAlpha(x, alpha); }
  void clearAlpha() override { model_->clearAlpha(); }
  int alphaSize() override { return model_->alphaSize(); }
  int alphaCap() override { return model_->alphaCap(); }
  void outlierRemove(Instance* x) override { model_->outlierRemove(x); }
  bool isSV(Instance* x) override { return model_->isSV(x); }
  WeightVector& weights() override { return model_->weights(); }

  // +1 when x's label is the class id, -1 otherwise.
  int y(int label) { return label == model_->getClassId() ? 1 : -1; }
  int y(Instance* x) { return y(x->label); }

 protected:
  SVM* model_ = nullptr;
};

}  // namespace forest
