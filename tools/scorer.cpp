#include "tools/scorer.h"

#include <cmath>
#include <deque>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

namespace forest {

namespace {

// One chunk of the test file, parsed and scored on any thread.
struct ScoredChunk {
  std::vector<int> labels;
  // decisionValues[m][k]: model m's decision value for instance k.
  std::vector<std::vector<double>> decisionValues;
  // The first malformed line of the chunk, then what went wrong reading past the chunk's lines:
  // reported in that order, which is the file's.
  Status parsed = Status::ok();
  Status read = Status::ok();
};

std::unique_ptr<ScoredChunk> parseAndScore(const UnparsedLines& lines, Status read,
                                           const std::vector<Model*>& models) {
  auto chunk = std::make_unique<ScoredChunk>();
  chunk->read = std::move(read);
  const auto size = static_cast<std::size_t>(lines.size());
  chunk->labels.reserve(size);
  chunk->decisionValues.resize(models.size());
  for (std::vector<double>& values : chunk->decisionValues) values.reserve(size);
  chunk->parsed = lines.parseEach([&](Instance* x) {
    chunk->labels.push_back(x->label);
    for (std::size_t m = 0; m < models.size(); ++m) {
      chunk->decisionValues[m].push_back(models[m]->predict(x));
    }
  });
  return chunk;
}

using PendingChunk = std::future<std::unique_ptr<ScoredChunk>>;

// Parses and scores lines on a thread of its own when *parallel, else (or when no thread can be
// started, which then clears *parallel) once the result is asked for, on the asking thread.
PendingChunk startChunk(UnparsedLines lines, Status read, const std::vector<Model*>& models,
                        bool* parallel) {
  auto work = [lines = std::move(lines), read = std::move(read), &models]() mutable {
    return parseAndScore(lines, std::move(read), models);
  };
  if (*parallel) {
    try {
      return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
      // Under a tight address-space limit a thread's stack may not fit: the results do not depend
      // on the threads, so the rest of the file is scored on this one.
      *parallel = false;
    }
  }
  return std::async(std::launch::deferred, std::move(work));
}

// Counts the errors of a scored chunk, model by model in file order, and hands it to observer.
Status addChunk(const ScoredChunk& chunk, const std::vector<Model*>& models,
                const ScoredChunkObserver& observer, RandomGenerator& random, TestScores* scores) {
  if (!chunk.parsed.isOk()) return chunk.parsed;
  if (!chunk.read.isOk()) return chunk.read;
  const std::vector<int>& labels = chunk.labels;
  for (std::size_t m = 0; m < models.size(); ++m) {
    const int classId = models[m]->getClassId();
    for (std::size_t k = 0; k < labels.size(); ++k) {
      const int y = labels[k] == classId ? 1 : -1;
      if (isScoreError(chunk.decisionValues[m][k], y, random)) ++scores->errors[m];
    }
  }
  if (observer) {
    Status status = observer(labels, chunk.decisionValues);
    if (!status.isOk()) return status;
  }
  scores->instancesScored += static_cast<int>(labels.size());
  return Status::ok();
}

}  // namespace

bool isScoreError(double s, int y, RandomGenerator& random) {
  if (std::isnan(s)) return true;
  if (s != 0.0) return s * y < 0;
  const int tieBreak = (random() % 2 == 1) ? -1 : 1;
  return tieBreak != y;
}

Status scoreTestFile(DataLoader* test, const std::vector<Model*>& models,
                     const ScoredChunkObserver& observer, RandomGenerator& random, int threads,
                     TestScores* scores) {
  scores->instancesScored = 0;
  scores->errors.assign(models.size(), 0);
  bool parallel = threads > 1;
  // Chunks in file order, read and being scored. Should a chunk end the pass, the futures left
  // wait for their threads as they go, so no thread outlives the models it reads.
  std::deque<PendingChunk> pending;
  bool readFailed = false;
  for (;;) {
    const std::size_t window = parallel ? static_cast<std::size_t>(threads) : 1;
    while (pending.size() < window && !readFailed && !test->atEnd()) {
      UnparsedLines lines;
      Status read = test->readUnparsed(kScoreChunkSize, &lines);
      readFailed = !read.isOk();
      pending.push_back(startChunk(std::move(lines), std::move(read), models, &parallel));
    }
    if (pending.empty()) return Status::ok();
    const std::unique_ptr<ScoredChunk> chunk = pending.front().get();
    pending.pop_front();
    Status status = addChunk(*chunk, models, observer, random, scores);
    if (!status.isOk()) return status;
  }
}

}  // namespace forest
