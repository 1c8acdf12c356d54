#pragma once

#include <deque>
#include <memory>
#include <ostream>

#include "common/weight_vector.h"
#include "index/index_reader.h"
#include "solvers/optimizer.h"
#include "train/relevant_list.h"
#include "train/thd_new_query.h"

// The selector of indexed training. Each call searches the index for margin violators of the
// current model (the threshold query), remembers the new ones in the relevant list, and returns
// them with a rotating share of the list. When the search yields too few violators per instance
// visited (precision at or below stopRatio x scale), it removes the outliers from the relevant
// list and the model instead, making the next switch ten times harder; when that finds fewer
// than 10 outliers, training ends.
class IndexSelector : public Selector {
 public:
  // Borrows the reader, the query, the relevant list and progress, the stream of its lines.
  // selectNum instances are wanted per call; losses are truncated at 1 + thd.
  IndexSelector(IndexReader* reader, int selectNum, double thd, double stopRatio, ThdNewQuery* query,
                RelevantList* relevant, std::ostream& progress);
  IndexSelector(const IndexSelector&) = delete;
  IndexSelector& operator=(const IndexSelector&) = delete;

  // The next working set (owned here, valid until the next call), or null to end training.
  // Writes "|S|=" after a normal step, the removal statistics after an outlier-removal step.
  std::deque<Instance*>* select(SVMObjective* objective) override;

  // The factor on stopRatio; 0.1 times smaller after each outlier-removal step.
  double getScale() const { return scale; }

 private:
  // The outlier-removal step after a search that found n of explored instances.
  std::deque<Instance*>* removeOutliers(SVMObjective* objective, int n, int explored, double precision);

  IndexReader* reader;
  int selectNum;
  double thd;
  double stopRatio;
  double scale = 1.0;
  ThdNewQuery* query;
  // The model's weights at the first call or at the first call after an outlier-removal step:
  // outlier decisions during the search use a model that changes only at those points.
  std::unique_ptr<WeightVector> snapshot;
  std::deque<Instance*> selected;
  RelevantList* relevant;
  std::ostream& progress;
};
