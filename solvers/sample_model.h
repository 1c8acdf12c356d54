#pragma once

#include <ctime>
#include <limits>
#include <string>

#include "common/status.h"
#include "model/model.h"

// The model trace: snapshots of the model, each a model file named by the training time (seconds,
// written "%f") at which it was taken, written into one trace directory while forestFit trains.
class SampleModel {
 public:
  // A traced run may last this long (seconds); after that sample() asks training to end.
  static constexpr double kTimeLimitSeconds = 21600.0;

  // Snapshots go into directory (which must exist), more than interval seconds apart, timed from
  // start (wall clock). An empty directory switches sampling off. The first due hook always takes a
  // snapshot, so a trace starts with the model training starts from.
  SampleModel(std::string directory, double interval, std::time_t start);
  virtual ~SampleModel() = default;
  SampleModel(const SampleModel&) = delete;
  SampleModel& operator=(const SampleModel&) = delete;

  // Attaches the model whose snapshots are taken (borrowed).
  virtual void setModel(Saveable* model);
  // Writes the attached model to path (atomically, through Saveable::save).
  virtual Status saveModel(const std::string& path);

  // Takes a snapshot when more than interval seconds have passed since the last one. A snapshot
  // never replaces a file: a name already taken moves on to the next tie (+0.02 s). Returns false
  // once the run has gone on for more than six hours (then and ever after no snapshot is taken and
  // training must end). A snapshot that cannot be written is reported in *writeError, if given.
  bool sample(Status* writeError = nullptr);
  bool timeLimitReached() const { return timeUp; }
  const std::string& getDirectory() const { return directory; }

 protected:
  // The wall clock, in whole seconds.
  virtual std::time_t now() const { return std::time(nullptr); }

 private:
  std::string nextSnapshotPath(double elapsed);

  std::time_t start;
  double last = -std::numeric_limits<double>::infinity();
  double interval;
  std::string directory;
  int ties = 0;
  bool timeUp = false;
  Saveable* model = nullptr;
};

// The name of the snapshot taken at the given training time: "%f" (six decimals, e.g. 37.020000).
std::string snapshotName(double seconds);
// Whether name is one that snapshotName writes (digits, a point, six digits).
bool isSnapshotName(const std::string& name);

// The process-wide sampler; null when no trace is recorded. Owned by installModelSampler.
inline SampleModel* model_sampler = nullptr;

// Creates the trace directory traceDir, or reuses it when it already is a trace (a directory holding
// only snapshots), and installs model_sampler on model with the given interval, timed from now. Any
// other file or directory at traceDir is refused and left untouched. When a trace is reused,
// *reusedMessage says so, for the caller to print; otherwise it is cleared.
Status installModelSampler(const std::string& traceDir, double interval, Saveable* model,
                           std::string* reusedMessage);
// Removes and destroys the installed sampler (model_sampler becomes null).
void uninstallModelSampler();

// The hook that solvers and the outer loop call between iterations: a snapshot when one is due (a
// snapshot that cannot be written is reported on standard error; training goes on). Returns true
// when the trace's time limit has passed and training must end as a normal end does (the callers
// return, the driver prints its summary and saves the model). Without a sampler it does nothing and
// returns false.
bool modelTraceHook();
