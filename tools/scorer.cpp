#include "tools/scorer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <memory>
#include <utility>

#include "common/file_util.h"
#include "common/parallel_task.h"

namespace forest {

namespace {

// One chunk of the test file: its lines, and once they are parsed and scored (on any thread) what
// the parse found, the labels and every model's decision values.
struct ScoredChunk {
  UnparsedLines lines;
  UnparsedLines::Outcome parsed;
  std::vector<int> labels;
  // decisionValues[m][k]: model m's decision value for instance k.
  std::vector<std::vector<double>> decisionValues;
};

void parseAndScore(const std::vector<Model*>& models, ScoredChunk* chunk) {
  chunk->labels.clear();
  chunk->decisionValues.resize(models.size());
  for (std::vector<double>& values : chunk->decisionValues) values.clear();
  chunk->parsed = chunk->lines.parseEach([&](Instance* x) {
    chunk->labels.push_back(x->label);
    for (std::size_t m = 0; m < models.size(); ++m) {
      chunk->decisionValues[m].push_back(models[m]->predict(x));
    }
  });
}

using PendingChunk = std::future<std::unique_ptr<ScoredChunk>>;

// Counts the errors of a scored chunk, model by model in file order, and hands it to observer.
// *linesBefore, the lines of the file before the chunk, moves past it.
Status addChunk(const ScoredChunk& chunk, const std::vector<Model*>& models,
                const ScoredChunkObserver& observer, RandomGenerator& random, long* linesBefore,
                TestScores* scores) {
  Status status = chunk.lines.error(chunk.parsed, *linesBefore);
  if (!status.isOk()) return status;
  *linesBefore += chunk.parsed.lines;
  const std::vector<int>& labels = chunk.labels;
  for (std::size_t m = 0; m < models.size(); ++m) {
    const int classId = models[m]->getClassId();
    for (std::size_t k = 0; k < labels.size(); ++k) {
      const int y = labels[k] == classId ? 1 : -1;
      if (isScoreError(chunk.decisionValues[m][k], y, random)) ++scores->errors[m];
    }
  }
  if (observer) {
    status = observer(labels, chunk.decisionValues);
    if (!status.isOk()) return status;
  }
  scores->instancesScored += static_cast<int>(labels.size());
  return Status::ok();
}

}  // namespace

Status checkStandardInputReadOnce(const std::string& testPath,
                                  const std::vector<std::string>& modelPaths) {
  const long models = std::count_if(modelPaths.begin(), modelPaths.end(), isStandardStream);
  if (models > 0 && isStandardStream(testPath)) {
    return Status::error("the test file and the model file cannot both be standard input (-)");
  }
  if (models > 1) return Status::error("standard input (-) can be only one of the model files");
  return Status::ok();
}

bool isScoreError(double s, int y, RandomGenerator& random) {
  if (std::isnan(s)) return true;
  if (s != 0.0) return s * y < 0;
  const int tieBreak = (random() % 2 == 1) ? -1 : 1;
  return tieBreak != y;
}

Status scoreTestFile(DataLoader* test, const std::vector<Model*>& models,
                     const ScoredChunkObserver& observer, RandomGenerator& random, int threads,
                     TestScores* scores, std::size_t chunkBytes) {
  scores->instancesScored = 0;
  scores->errors.assign(models.size(), 0);
  bool parallel = threads > 1;
  // Chunks in file order, read and being scored. Should a chunk end the pass, the futures left
  // wait for their threads as they go, so no thread outlives the models it reads.
  std::deque<PendingChunk> pending;
  // Chunks done with, kept for their storage: refilling warm memory costs less than new memory.
  std::vector<std::unique_ptr<ScoredChunk>> spare;
  bool readingEnded = false;
  long linesBefore = 0;
  for (;;) {
    const std::size_t window = parallel ? static_cast<std::size_t>(threads) : 1;
    while (pending.size() < window && !readingEnded && !test->atEnd()) {
      std::unique_ptr<ScoredChunk> chunk;
      if (spare.empty()) {
        chunk = std::make_unique<ScoredChunk>();
      } else {
        chunk = std::move(spare.back());
        spare.pop_back();
      }
      test->readUnparsed(chunkBytes, &chunk->lines);
      readingEnded = chunk->lines.endReading();
      auto work = [chunk = std::move(chunk), &models]() mutable {
        parseAndScore(models, chunk.get());
        return std::move(chunk);
      };
      pending.push_back(startTask(std::move(work), &parallel));
    }
    if (pending.empty()) return Status::ok();
    std::unique_ptr<ScoredChunk> chunk = pending.front().get();
    pending.pop_front();
    Status status = addChunk(*chunk, models, observer, random, &linesBefore, scores);
    if (!status.isOk()) return status;
    spare.push_back(std::move(chunk));
  }
}

}  // namespace forest
