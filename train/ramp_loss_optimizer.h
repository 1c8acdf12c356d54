#pragma once

#include "common/progress_log.h"
#include "solvers/iteration_observer.h"
#include "solvers/optimizer.h"

namespace forest {

// The outer loop of ramp-loss training: select a working set under the current model, optimise
// on it with the inner optimizer (warm start: the model is never reset), repeat. The selector
// leaves out instances whose loss is beyond the truncation point, so the loop minimises the
// truncated loss.
class RampLossOptimizer : public SelectOptimizer {
 public:
  // Borrows selector, dataOptimizer, the objective both work on and observer (may be null, hears
  // of every outer iteration); maxIter bounds the outer iterations.
  RampLossOptimizer(Selector* selector, DataOptimizer* dataOptimizer, SVMObjective* objective,
                    int maxIter, IterationObserver* observer = nullptr);
  RampLossOptimizer(const RampLossOptimizer&) = delete;
  RampLossOptimizer& operator=(const RampLossOptimizer&) = delete;

  // Runs select and inner optimise until the selector returns no instance, maxIter iterations have
  // run, or the observer says stop. Returns the number of inner optimisations. When the selector
  // tells why it ended the loop, a line on progress says so: "outer loop ended after N iterations:
  // <reason>".
  int optimize() override;
  void setMaxIter(int maxIter) override { maxIter_ = maxIter; }
  int getMaxIter() override { return maxIter_; }

  void setSelector(Selector* selector) override { selector_ = selector; }
  Selector* getSelector() override { return selector_; }
  void setDataOptimizer(DataOptimizer* optimizer) override { dataOptimizer_ = optimizer; }
  DataOptimizer* getDataOptimizer() override { return dataOptimizer_; }
  // After an outer iteration, when progress (borrowed, may be null) says a line is due: "outer
  // iteration N: objective F on M instances, T s", F the ramp-loss objective on the working set.
  void setProgress(ProgressLog* progress) { progress_ = progress; }

 private:
  Selector* selector_;
  DataOptimizer* dataOptimizer_;
  SVMObjective* objective_;
  int maxIter_;
  IterationObserver* observer_;
  ProgressLog* progress_ = nullptr;
};

}  // namespace forest
