#include "tools/scorer.h"

#include <cmath>
#include <memory>

namespace forest {

bool isScoreError(double s, int y, RandomGenerator& random) {
  if (std::isnan(s)) return true;
  if (s != 0.0) return s * y < 0;
  const int tieBreak = (random() % 2 == 1) ? -1 : 1;
  return tieBreak != y;
}

Status scoreTestFile(DataLoader* test, const std::vector<Model*>& models,
                     const ScoredChunkObserver& observer, RandomGenerator& random,
                     TestScores* scores) {
  scores->instancesScored = 0;
  scores->errors.assign(models.size(), 0);
  std::vector<std::vector<double>> decisionValues(models.size());
  // The instances of one chunk, deleted when the next is read.
  OwnedInstances<std::vector<Instance*>> chunk;
  chunk.items().reserve(kScoreChunkSize);
  while (!test->atEnd()) {
    chunk.clear();
    Status status = test->readData(kScoreChunkSize, &chunk.items());
    if (!status.isOk()) return status;
    const std::vector<Instance*>& instances = chunk.items();
    for (std::size_t m = 0; m < models.size(); ++m) {
      decisionValues[m].clear();
      for (Instance* x : instances) decisionValues[m].push_back(models[m]->predict(x));
    }
    for (std::size_t m = 0; m < models.size(); ++m) {
      const int classId = models[m]->getClassId();
      for (std::size_t k = 0; k < instances.size(); ++k) {
        const int y = instances[k]->label == classId ? 1 : -1;
        if (isScoreError(decisionValues[m][k], y, random)) ++scores->errors[m];
      }
    }
    if (observer) {
      status = observer(instances, decisionValues);
      if (!status.isOk()) return status;
    }
    scores->instancesScored += static_cast<int>(instances.size());
  }
  return Status::ok();
}

}  // namespace forest
