#pragma once

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "solvers/optimizer.h"
#include "train/outer_loop_watch.h"

namespace forest {

// The selector of the concave-convex relaxation of the ramp loss, over a fixed in-memory candidate
// set: the instances whose loss is below the truncation point 1 + threshold form the next working
// set; the others are outliers (constant loss) and lose their dual variable. Writes one statistics
// line per call and ends the outer loop at the relaxation's fixed point (OuterLoopWatch), or once
// the split has settled.
class CCCPSelector : public Selector {
 public:
  // Borrows candidates (never changed) and statistics, the stream of the statistics lines.
  // minChange 0 never stops the loop by the settling rule.
  CCCPSelector(std::deque<Instance*>* candidates, double threshold, int minChange,
               std::ostream& statistics);
  CCCPSelector(const CCCPSelector&) = delete;
  CCCPSelector& operator=(const CCCPSelector&) = delete;

  // The candidates below the truncation point (owned here, valid until the next call), or null
  // when the watch ends the loop (the model left as it is), or when the working set grew by less
  // than minChange and fewer than minChange outliers are support vectors.
  std::deque<Instance*>* select(SVMObjective* objective) override;
  std::string endReason() const override { return reason_; }

 private:
  std::deque<Instance*>* candidates_;
  std::deque<Instance*> selected_;
  std::vector<Instance*> outliers_;  // reused from call to call
  int lastSize_ = -1;
  double threshold_;
  int minChange_;
  std::ostream& statistics_;
  OuterLoopWatch watch_;
  std::string reason_;
};

}  // namespace forest
