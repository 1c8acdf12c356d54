#pragma once

#include <cstdint>
#include <limits>

namespace forest {

// What the trees under way in an index build hold, against the memory a build may give its
// stretches, so that no more trees are built at once than fit. A stretch is expected to take its
// size (its bytes of text, or its instances when the text is not known ahead) times the most
// memory a unit of size took in the stretches read so far; the first stretch is read alone and
// measured. A tree starts when its expected memory fits beside the trees under way, and always when
// none is, so a stretch larger than the budget is built alone. Not thread-safe: the caller holds
// one lock around its calls.
class StretchBudget {
 public:
  // Memory expected of a stretch before any was measured: no tree starts beside one that takes it.
  static constexpr uint64_t kUnmeasured = std::numeric_limits<uint64_t>::max() / 4;

  // The stretches may take bytes, at most atMost trees at once (the threads that could build
  // them). REQUIRES atMost >= 1.
  StretchBudget(uint64_t bytes, int atMost);
  StretchBudget(const StretchBudget&) = delete;
  StretchBudget& operator=(const StretchBudget&) = delete;

  // What a stretch of size units is expected to take (kUnmeasured while none was measured).
  uint64_t expected(uint64_t size) const;
  // Starts a tree expected to take bytes when it fits beside the trees under way, or when none is;
  // returns whether it started.
  bool start(uint64_t bytes);
  // A tree under way that started expecting `expected` has read its stretch of size units, which
  // takes bytes.
  void measured(uint64_t expected, uint64_t size, uint64_t bytes);
  // A tree under way that held bytes ended. Returns whether the trees ended since the last yes
  // freed more than a sixteenth of the budget: the time to give freed memory back to the system,
  // which the allocator may otherwise keep for threads that will not take it up.
  bool end(uint64_t bytes);

  int underWay() const { return underWay_; }
  // The most trees under way at one time so far.
  int mostAtOnce() const { return mostAtOnce_; }
  // Whether a stretch measured alone took more than the budget.
  bool exceeded() const { return exceeded_; }

 private:
  uint64_t bytes_;
  int atMost_;
  uint64_t held_ = 0;
  int underWay_ = 0;
  int mostAtOnce_ = 0;
  uint64_t freed_ = 0;  // by the trees ended since end() last said yes
  // The most memory per unit of size measured; 0 while none was.
  double bytesPerUnit_ = 0;
  bool exceeded_ = false;
};

}  // namespace forest
