#pragma once

#include "common/instance.h"
#include "model/model.h"

namespace forest {

// The training problem an optimizer works on: per-instance loss and cost under one model.
// Interfaces are combined by virtual inheritance; each solver and selector takes, by its parameter
// type, the one it needs.
class Objective {
 public:
  virtual ~Objective() = default;
  virtual double getC(Instance* x) = 0;
  virtual double squaredNormW() = 0;
  virtual double loss(Instance* x) = 0;
  virtual double truncLoss(Instance* x) = 0;
  // The loss of x at decision value f.
  virtual double loss(double f, Instance* x) = 0;
  virtual double truncLoss(double f, Instance* x) = 0;
};

// What dual coordinate descent needs: the dual gradient G of one alpha, its projection PG on the
// box, and the step.
class CDSolvable : public virtual Objective {
 public:
  virtual double dualGradient(Instance* x) = 0;
  virtual double projectedDualGradient(Instance* x) = 0;
  virtual double projGrad(Instance* x, double G) = 0;
  virtual void updateCoordinate(Instance* x, double G) = 0;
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

  // Binds m (borrowed).
  void setModel(SVM* m) { model = m; }
  SVM* getModel() { return model; }

  double squaredNormW() override { return model->squaredNormW(); }
  void scaleW(double s) override { model->scaleW(s); }
  void updateWeight(double s, simple_sparse_vector* x) override { model->updateWeight(s, x); }
  int getClassId() override { return model->getClassId(); }
  void clearPredCache() override { model->clearPredCache(); }
  double predict(Instance* x) override { return model->predict(x); }
  double getAlpha(Instance* x) override { return model->getAlpha(x); }
  void updateAlpha(Instance* x, double alpha) override { model->updateAlpha(x, alpha); }
  void clearAlpha() override { model->clearAlpha(); }
  int alphaSize() override { return model->alphaSize(); }
  int alphaCap() override { return model->alphaCap(); }
  void outlierRemove(Instance* x) override { model->outlierRemove(x); }
  bool isSV(Instance* x) override { return model->isSV(x); }
  WeightVector& weights() override { return model->weights(); }

  // +1 when x's label is the class id, -1 otherwise.
  int y(Instance* x) { return x->label == model->getClassId() ? 1 : -1; }

 protected:
  SVM* model = nullptr;
};

}  // namespace forest
