#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/instance.h"
#include "common/instance_array.h"
#include "solvers/objective.h"

namespace forest {

class Selector;
class DataOptimizer;

// How long an inner solver runs on one working set.
struct SolverOptions {
  // The limit on passes (coordinate descent) or accepted steps (trust region) of one call.
  int maxIter = 1000;
  // The solver's stopping test; each solver states what it measures.
  double tolerance = 0.1;
  // The caller wants the optimum of one whole problem rather than a step of block minimisation
  // (training without relaxation); each solver states what it changes.
  bool untilConverged = false;
  // The threads a solver that runs in parallel may use (at least 1); its results do not depend on
  // it.
  int threads = 1;
};

// Training alternates selection (which instances matter under the current model) and inner
// optimisation on that working set. These interfaces carry the split.
// Each optimizer is built on the objective it needs, of the type it needs.
class Optimizer {
 public:
  virtual ~Optimizer() = default;
  // Runs the optimisation; returns a count of iterations.
  virtual int optimize() = 0;
  virtual void setMaxIter(int maxIter) = 0;
  virtual int getMaxIter() = 0;
};

class SelectOptimizer : public virtual Optimizer {
 public:
  virtual void setSelector(Selector* selector) = 0;
  virtual Selector* getSelector() = 0;
  virtual void setDataOptimizer(DataOptimizer* optimizer) = 0;
  virtual DataOptimizer* getDataOptimizer() = 0;
};

// An inner optimizer that trains the model on a working set it borrows.
class DataOptimizer : public virtual Optimizer {
 public:
  virtual void setData(std::deque<Instance*>* data) = 0;
  // The same for a working set of instances of one array, given by their positions (borrowed, and
  // reordered in place by solvers that reorder their working set).
  virtual void setData(const InstanceArray* array, std::vector<int>* positions) = 0;
  // Whether the last optimize() met its tolerance.
  virtual bool reachTolerance() = 0;
  virtual void setPrintInfo(bool printInfo) = 0;
};

// A DataOptimizer that keeps the working set it was last given, of either kind: data, or array
// and positions (the other kind null).
class WorkingSetOptimizer : public DataOptimizer {
 public:
  void setData(std::deque<Instance*>* data) final {
    data_ = data;
    array_ = nullptr;
  }
  void setData(const InstanceArray* array, std::vector<int>* positions) final {
    data_ = nullptr;
    array_ = array;
    positions_ = positions;
  }

 protected:
  std::deque<Instance*>* data_ = nullptr;
  const InstanceArray* array_ = nullptr;
  std::vector<int>* positions_ = nullptr;
};

class Selector {
 public:
  virtual ~Selector() = default;
  // The next working set, owned by the selector and valid until its next select; null or an empty
  // deque ends the outer loop.
  virtual std::deque<Instance*>* select(SVMObjective* objective) = 0;
  // Why the last select ended the outer loop, as the end of a sentence, when the selector tells;
  // empty otherwise.
  virtual std::string endReason() const { return {}; }
};

}  // namespace forest
