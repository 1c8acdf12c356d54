#include "train/sample_model.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/file_util.h"

namespace forest {

namespace fs = std::filesystem;

namespace {

bool pathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// What a trace directory may hold: snapshots, and the temporary files of snapshots whose write was
// cut short (their names are the snapshot name followed by ".tmp.").
bool isTraceEntry(const std::string& name) {
  std::size_t temporary = name.find(".tmp.");
  return isSnapshotName(temporary == std::string::npos ? name : name.substr(0, temporary));
}

// Counts the snapshots of directory, or returns -1 when it holds anything that is not a snapshot.
long countSnapshots(const std::string& directory, std::error_code& error) {
  long snapshots = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    if (!isTraceEntry(name) || !entry.is_regular_file(error)) return -1;
    if (isSnapshotName(name)) ++snapshots;
  }
  return snapshots;
}

}  // namespace

std::string snapshotName(double seconds) {
  int length = std::snprintf(nullptr, 0, "%f", seconds);
  std::string name(static_cast<std::size_t>(length), '\0');
  std::snprintf(name.data(), name.size() + 1, "%f", seconds);
  return name;
}

namespace {

bool allDigits(const std::string& text, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return begin < end;
}

}  // namespace

bool isSnapshotName(const std::string& name) {
  std::size_t point = name.find('.');
  if (point == std::string::npos || !allDigits(name, 0, point)) return false;
  const std::size_t decimalsEnd = point + 7;
  if (name.size() < decimalsEnd || !allDigits(name, point + 1, decimalsEnd)) return false;
  if (name.size() == decimalsEnd) return true;
  return name[decimalsEnd] == '-' && allDigits(name, decimalsEnd + 1, name.size());
}

SampleModel::SampleModel(std::string directory, double interval, std::ostream& log)
    : interval_(interval), directory_(std::move(directory)), log_(log) {}

std::string SampleModel::nextSnapshotPath(double elapsed) {
  // A name is taken only by a snapshot of the same microsecond, in practice one of an earlier run
  // in a reused trace: the suffix keeps both, and the time stays the real one.
  std::string path = joinPath(directory_, snapshotName(elapsed));
  if (!pathExists(path)) return path;
  for (long suffix = 1;; ++suffix) {
    std::string numbered = path + "-" + std::to_string(suffix);
    if (!pathExists(numbered)) return numbered;
  }
}

bool SampleModel::sample(Status* writeError) {
  if (model_ == nullptr) return true;
  if (timeUp_) return false;
  const double elapsed = now() - startTime_;
  if (elapsed > kTimeLimitSeconds) {
    timeUp_ = true;
    return false;
  }
  if (!(elapsed - last_ > interval_)) return true;
  Status written = model_->save(nextSnapshotPath(elapsed));
  last_ = elapsed;
  if (writeError != nullptr) *writeError = written;
  return true;
}

IterationVerdict SampleModel::iterationDone() {
  Status writeError = Status::ok();
  bool goOn = sample(&writeError);
  if (!writeError.isOk()) log_ << "snapshot skipped: " << writeError.message() << '\n';
  return goOn ? IterationVerdict::kGoOn : IterationVerdict::kStop;
}

Status SampleModel::start(Saveable* trained, std::string* reusedMessage) {
  reusedMessage->clear();
  const std::string& traceDir = directory_;
  std::error_code error;
  fs::file_status status = fs::symlink_status(traceDir, error);
  if (fs::is_directory(status)) {
    long snapshots = countSnapshots(traceDir, error);
    if (error)
      return Status::error("cannot read the model trace " + traceDir + ": " + error.message());
    if (snapshots < 0) {
      return Status::error(traceDir + " exists and is not a model trace; it is left untouched");
    }
    *reusedMessage = "adding to the existing model trace " + traceDir + " (" +
                     std::to_string(snapshots) + (snapshots == 1 ? " snapshot)" : " snapshots)");
  } else if (fs::exists(status)) {
    return Status::error(traceDir + " exists and is not a model trace; it is left untouched");
  } else if (!fs::create_directory(traceDir, error)) {
    return Status::error("cannot create the model trace " + traceDir + ": " + error.message());
  }
  model_ = trained;
  startTime_ = now();
  return Status::ok();
}

}  // namespace forest
