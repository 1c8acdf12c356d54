#pragma once

namespace forest {

// What the observer of a training loop answers after an iteration.
enum class IterationVerdict { kGoOn, kStop };

// Watches a training loop from inside: the inner solvers call it after every pass or step, the
// outer loop after every outer iteration. The trainer injects it (the model trace is one, and ends
// a traced run after its time limit); the solvers know nothing else of it.
class IterationObserver {
 public:
  virtual ~IterationObserver() = default;
  // One iteration has ended and the model holds its result. kStop ends the loop at once, as its
  // normal end does: the caller returns what it has.
  virtual IterationVerdict iterationDone() = 0;
};

// Tells observer (none when null) that an iteration has ended; whether it asks the loop to stop.
inline bool observerStops(IterationObserver* observer) {
  return observer != nullptr && observer->iterationDone() == IterationVerdict::kStop;
}

}  // namespace forest
