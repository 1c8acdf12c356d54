/*
 * Splits the instances of an index into folds, then trains and scores a model set for each fold
 * and cost. assignIndexFolds runs first, and its IndexFolds is read unchanged by every later
 * training: fold, indexed by instance identifier, decides what is held out and what is scored, and
 * classCounts spares a counting scan. crossValidateIndex loops over folds, then costs, and
 * crossValidateFold does one training with a session and generator of its own.
 */
#include "train/indexed_cross_validation.h"

#include <algorithm>

#include "common/instance_view.h"
#include "train/cross_validation.h"
#include "train/fold_excluding_reader.h"
#include "train/indexed_method.h"
#include "train/one_vs_rest.h"

namespace forest {

Status assignIndexFolds(IndexReader* reader, int k, RandomGenerator& random, IndexFolds* out) {
  const std::size_t range = static_cast<std::size_t>(std::max(0, reader->instanceSize()));
  std::vector<int> labelOf(range, 0);
  std::vector<bool> held(range, false);
  Status status = reader->scan([&](Instance* x) {
    // The reader checks every identifier against the instance count.
    const std::size_t id = static_cast<std::size_t>(x->instanceId);
    held[id] = true;
    labelOf[id] = x->label;
  });
  if (!status.isOk()) return status;
  // Walking the identifiers in ascending order makes the deal independent of the order in which
  // the scan delivers instances.
  std::vector<int> heldLabels;
  for (std::size_t id = 0; id < range; ++id) {
    if (held[id]) heldLabels.push_back(labelOf[id]);
  }
  const std::vector<int> dealt = stratifiedFolds(heldLabels, k, random);
  out->fold.assign(range, -1);
  out->classCounts.assign(static_cast<std::size_t>(k), ClassCounts());
  std::size_t next = 0;
  for (std::size_t id = 0; id < range; ++id) {
    if (!held[id]) continue;
    // dealt has no entries for identifiers the index lacks, so next advances on held ones only:
    // with 0, 2 and 3 held and dealt = {1, 0, 1}, fold becomes {1, -1, 0, 1}.
    out->fold[id] = dealt[next++];
    ++out->classCounts[static_cast<std::size_t>(out->fold[id])][labelOf[id]];
  }
  std::vector<int> distinct = heldLabels;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  out->labels.swap(distinct);
  out->instances = static_cast<long long>(heldLabels.size());
  return Status::ok();
}

namespace {

// Trains the complement of fold f as a run of its own and scores the fold.
Status crossValidateFold(const Param& param, uint32_t seed, const IndexFolds& folds, int f,
                         const std::vector<int>& trained, const TrainingStreams& streams,
                         double* accuracy) {
  RandomGenerator random(seed);
  IndexSession session;
  Status status = openIndexSession(param, &random, &session);
  if (!status.isOk()) return status;
  // Borrows the session's reader and the fold table, so both must outlive it.
  FoldExcludingReader rest(session.reader.get(), &folds.fold, f);
  // The classes train over the other folds: their counts are known without a scan.
  for (std::size_t other = 0; other < folds.classCounts.size(); ++other) {
    if (static_cast<int>(other) == f) continue;
    // With 4, 3 and 3 instances of a label in folds 0 to 2, holding out fold 0 leaves a count of
    // 6.
    for (const auto& [label, count] : folds.classCounts[other]) session.classCounts[label] += count;
  }
  std::vector<TrainedModel> models(trained.size());
  for (std::size_t c = 0; c < trained.size(); ++c) {
    status = trainClassOnIndex(param, trained[c], seed, &session, &rest, &random, streams, nullptr,
                               &models[c]);
    if (!status.isOk()) return status;
  }
  FoldScore score(param, trained, models);
  // Scoring reads through the session's own reader, because rest leaves out the very instances
  // wanted here.
  status = session.reader->scan([&](Instance* x) {
    if (folds.fold[static_cast<std::size_t>(x->instanceId)] == f) score.add(InstanceView::of(*x));
  });
  *accuracy = score.accuracy();
  return status;
}

}  // namespace

Status crossValidateIndex(const Param& param, uint32_t seed, const IndexFolds& folds,
                          const std::vector<double>& costs, const TrainingStreams& streams,
                          std::ostream& log, std::vector<std::vector<double>>* accuracies) {
  accuracies->assign(costs.size(), std::vector<double>());
  const std::vector<int> trained = param.all_classes ? folds.labels : std::vector<int>{param.label};
  for (int f = 0; f < param.folds; ++f) {
    log << "fold " << f + 1 << " of " << param.folds << "\n";
    for (std::size_t k = 0; k < costs.size(); ++k) {
      if (costs.size() > 1) log << "cost " << costs[k] << "\n";
      Param costParam = param;
      costParam.cost = costs[k];
      double accuracy = 0;
      Status status = crossValidateFold(costParam, seed, folds, f, trained, streams, &accuracy);
      // The first failure ends the whole validation; accuracies already stored for earlier folds
      // and costs stay in the output.
      if (!status.isOk()) return status;
      (*accuracies)[k].push_back(accuracy);
    }
  }
  return Status::ok();
}

}  // namespace forest
