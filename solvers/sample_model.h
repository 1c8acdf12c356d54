#pragma once

#include <ctime>
#include <string>

#include "common/status.h"
#include "model/model.h"

// The model trace: snapshots of the model, each a model file named by the training time (seconds)
// at which it was taken, written into one trace directory while forestFit trains.
class SampleModel {
 public:
  // Snapshots go into directory (which must exist), at least interval seconds apart, timed from
  // start (wall clock).
  SampleModel(std::string directory, double interval, std::time_t start);
  virtual ~SampleModel() = default;
  SampleModel(const SampleModel&) = delete;
  SampleModel& operator=(const SampleModel&) = delete;

  // Attaches the model whose snapshots are taken.
  virtual void setModel(Saveable* model);
  // Writes the attached model to path (atomically).
  virtual Status saveModel(const std::string& path);

  // Takes a snapshot when the interval has passed. Returns false once the run has gone on for more
  // than six hours, in which case no snapshot is taken and training must end.
  bool sample();
  bool timeLimitReached() const { return timeUp; }

 private:
  std::time_t start;
  double last = 0.0;
  double interval;
  std::string directory;
  int ties = 0;
  bool timeUp = false;
  Saveable* model = nullptr;
};

// The process-wide sampler; null when no trace is recorded.
inline SampleModel* model_sampler = nullptr;

// Creates the trace directory (an existing trace directory of that name is reused; any other file
// or directory there is refused) and installs model_sampler on model with the given interval.
// reusedMessage is set when an existing trace is reused, for the caller to print.
Status installModelSampler(const std::string& traceDir, double interval, Saveable* model,
                           std::string* reusedMessage);

// The hook that solvers and the outer loop call between iterations: a snapshot when one is due.
// Returns true when the trace's time limit has passed and training must end (normally: the driver
// still prints its summary and saves the model). Without a sampler it does nothing and returns false.
bool modelTraceHook();
