#pragma once

#include "solvers/iteration_observer.h"

using namespace forest;

namespace testing_support {

// An iteration observer that counts the iterations it hears of and says stop at the stopAt-th
// (never when stopAt is 0).
class CountingObserver : public IterationObserver {
 public:
  explicit CountingObserver(int stopAt = 0) : stopAt_(stopAt) {}
  IterationVerdict iterationDone() override {
    ++calls_;
    return calls_ == stopAt_ ? IterationVerdict::kStop : IterationVerdict::kGoOn;
  }
  int calls_ = 0;

 private:
  int stopAt_;
};

}  // namespace testing_support
