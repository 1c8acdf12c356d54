#pragma once

#include <chrono>
#include <limits>
#include <ostream>
#include <string>

#include "common/status.h"
#include "model/model.h"
#include "solvers/iteration_observer.h"

namespace forest {

// The model trace: snapshots of the model, each a model file named by the real training time at
// which it was taken (seconds since start, written "%f", so to the microsecond), written into one
// trace directory while forestFit trains.
// The trainer injects it into the training loops as their iteration observer.
class SampleModel : public IterationObserver {
 public:
  // A traced run may last this long (seconds); after that the observer asks training to end.
  static constexpr double kTimeLimitSeconds = 21600.0;

  // Snapshots will go into directory, more than interval seconds apart; a snapshot that cannot be
  // written is reported on log and training goes on. Nothing happens before start.
  SampleModel(std::string directory, double interval, std::ostream& log);
  ~SampleModel() override = default;
  SampleModel(const SampleModel&) = delete;
  SampleModel& operator=(const SampleModel&) = delete;

  // Creates the trace directory, or reuses it when it already is a trace (a directory holding only
  // snapshots), attaches trained (borrowed), the model to snapshot, and starts the clock. Any other
  // file or directory there is refused and left untouched. When a trace is reused, *reusedMessage
  // says so, for the caller to print; otherwise it is cleared.
  Status start(Saveable* trained, std::string* reusedMessage);

  // Takes a snapshot when more than interval seconds have passed since the last one (the first
  // call after start always takes one, so a trace begins with the model training starts from).
  // A snapshot never replaces a file: when its name is taken, it gets the first free suffix "-1",
  // "-2", ... (which is no part of its time).
  // Returns false once the run has gone on for more than six hours (then and ever after no
  // snapshot is taken and training must end). A snapshot that cannot be written is reported in
  // *writeError, if given. Before start it does nothing and returns true.
  bool sample(Status* writeError = nullptr);
  bool timeLimitReached() const { return timeUp_; }
  const std::string& getDirectory() const { return directory_; }

  // sample(), reporting a snapshot that cannot be written on log; kStop past the time limit.
  IterationVerdict iterationDone() override;

 protected:
  // A monotonic clock, in seconds.
  virtual double now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  std::string nextSnapshotPath(double elapsed);

  double startTime_ = 0.0;
  double last_ = -std::numeric_limits<double>::infinity();
  double interval_;
  std::string directory_;
  std::ostream& log_;
  bool timeUp_ = false;
  Saveable* model_ = nullptr;
};

// The name of the snapshot taken at the given training time: "%f" (six decimals, e.g. 37.020413).
std::string snapshotName(double seconds);
// Whether name is one that a trace holds: what snapshotName writes (digits, a point, six digits),
// possibly followed by a suffix "-" and digits.
bool isSnapshotName(const std::string& name);

}  // namespace forest
