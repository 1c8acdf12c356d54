#pragma once

#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"

namespace forest {

// Appends runs of bytes (each given as parts written one after the other) to a stream in the order
// of their numbers 0, 1, ..., whatever the order in which threads hand them in. A run handed in
// early waits in memory until every run before it is in, and is then written by the thread that
// handed in the last of those, so no thread waits for another: the one writing takes the runs that
// arrive meanwhile too. Thread-safe.
class OrderedAppender {
 public:
  // Appends runs 0 .. runs - 1 to out (borrowed); a failed write is "cannot write NAME: reason",
  // with name as given ("random file PATH").
  OrderedAppender(std::ostream& out, std::string name, int runs);
  OrderedAppender(const OrderedAppender&) = delete;
  OrderedAppender& operator=(const OrderedAppender&) = delete;

  // Hands in run n. REQUIRES 0 <= n < runs, each n once. The first write failure once a write has
  // failed; the runs after a failed one are dropped.
  Status append(int n, std::vector<std::string> parts);
  // The run whose write failed first, -1 while none has.
  int failedRun() const;
  Status failure() const;

 private:
  std::ostream& out_;
  std::string name_;
  mutable std::mutex mutex_;
  std::vector<std::optional<std::vector<std::string>>> waiting_;  // by run number, until written
  int next_ = 0;                                                  // the next run to write
  bool writing_ = false;  // a thread is writing runs, the mutex released
  int failedRun_ = -1;
  Status failure_ = Status::ok();
};

}  // namespace forest
