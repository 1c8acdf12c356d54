#pragma once

#include <deque>
#include <memory>
#include <ostream>

#include "common/status.h"
#include "common/weight_vector.h"
#include "index/index_reader.h"
#include "solvers/objective.h"
#include "train/instance_ref.h"
#include "train/pinned_batches.h"
#include "train/relevant_list.h"
#include "train/thd_new_query.h"

namespace forest {

// The selector of indexed training. Each call searches the index for margin violators of the
// current model (the threshold query), remembers the new ones in the relevant list, and returns
// them with a rotating share of the list. When the search yields too few violators per instance
// visited (precision at or below stopRatio x scale), it removes the outliers from the relevant
// list and the model instead, making the next switch ten times harder; when that finds fewer
// than 10 outliers, the search ends. Working sets are references: the caller brings them into
// memory batch by batch, as the outlier-removal step does here.
class IndexSelector {
 public:
  // Borrows everything given; progress is the stream of its lines. selectNum instances are wanted
  // per call; losses are truncated at 1 + truncation.
  IndexSelector(IndexReader* reader, PinnedBatches* batches, int selectNum, double truncation,
                double stopRatio, ThdNewQuery* query, RelevantList* relevant,
                std::ostream& progress);
  IndexSelector(const IndexSelector&) = delete;
  IndexSelector& operator=(const IndexSelector&) = delete;

  // Sets *workingSet to the next working set (owned here, valid until the next call), or to null
  // when the search ends. Writes "|S|=" after a normal step, the removal statistics after an
  // outlier-removal step. An error when an instance of the relevant list cannot be read back.
  Status select(SVMObjective* objective, const std::deque<InstanceRef>** workingSet);

  // The factor on stopRatio; 0.1 times smaller after each outlier-removal step.
  double getScale() const { return scale; }

 private:
  // The outlier-removal step after a search that found n of explored instances.
  Status removeOutliers(SVMObjective* objective, int n, int explored, double precision,
                        const std::deque<InstanceRef>** workingSet);

  IndexReader* reader;
  PinnedBatches* batches;
  int selectNum;
  double truncation;
  double stopRatio;
  double scale = 1.0;
  ThdNewQuery* query;
  // The model's weights at the first call or at the first call after an outlier-removal step:
  // outlier decisions during the search use a model that changes only at those points.
  std::unique_ptr<WeightVector> snapshot;
  std::deque<InstanceRef> selected;
  RelevantList* relevant;
  std::ostream& progress;
};

}  // namespace forest
