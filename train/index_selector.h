#pragma once

#include <deque>
#include <memory>
#include <ostream>

#include "common/status.h"
#include "index/index_reader.h"
#include "solvers/objective.h"
#include "train/instance_ref.h"
#include "train/pinned_batches.h"
#include "train/relevant_list.h"
#include "train/relevant_outliers.h"
#include "train/thd_new_query.h"
#include "train/weight_snapshot.h"

namespace forest {

// The selector of indexed training. Each call searches the index for margin violators of the
// current model (the threshold query), remembers the new ones in the relevant list, and returns
// them with a rotating share of the list. When the search yields too few violators per instance
// visited (precision at or below stopRatio x scale), it removes the outliers from the relevant
// list and the model instead, making the next switch ten times harder; when that finds fewer
// than 10 outliers, or fewer than a given share of the list, the search ends. Working sets are
// references: the caller brings them into memory batch by batch.
//
// The share ends the search early for training that goes on after it, whose whole-list rounds
// withdraw the outliers of a list solved to tolerance: each removal step moves the model by one
// pass over the list only, and on noisy data every step turns a few more instances into outliers,
// so that steps without end would read the list back for little gain.
//
// The outlier-removal step over a list of more than two batches reads it back once: each batch's
// losses are measured, its outliers withdrawn from the model and one pass of coordinate descent
// made over the rest (the list is the working set that follows a removal), all while the batch is
// pinned. Measuring the losses in a pass of their own and optimising the list in a second would
// read the list back twice, and a list larger than the cache is read from disk each time.
class IndexSelector {
 public:
  // What one call leaves to its caller.
  struct Selection {
    // The working set to optimise (owned by the selector, valid until the next call), or null.
    const std::deque<InstanceRef>* workingSet = nullptr;
    // The search has ended; when false and no working set is given, the call optimised the model
    // itself.
    bool ended = false;
  };

  // The numbers that steer the selection.
  struct Options {
    int selectNum = 1;  // instances wanted per call
    // Losses are truncated at 1 + truncation.
    double truncation = 1;
    // -R: a search of precision at or below stopRatio x scale makes an outlier-removal step.
    double stopRatio = 0;
    // A removal step that finds fewer outliers than this share of the list (0: only the rule of
    // 10) ends the search.
    double endingOutlierShare = 0;
    // A search whose precision falls below this ends the search as well: its finds join the list,
    // and whole-data checks take over the gathering (at 0 or below, the search goes on until a
    // removal step ends it).
    double handOverPrecision = 0;
  };

  // Borrows everything given; progress is the stream of its lines.
  IndexSelector(IndexReader* reader, PinnedBatches* batches, ThdNewQuery* query,
                RelevantList* relevant, const Options& options, std::ostream& progress);
  IndexSelector(const IndexSelector&) = delete;
  IndexSelector& operator=(const IndexSelector&) = delete;

  // Sets *selection to the next working set, or to the end of the search, or to neither after an
  // outlier-removal step over a list of more than two batches, which optimised the list itself
  // (and withdrew its outliers even when it ends the search). Writes "|S|=" after a normal step,
  // the removal statistics after an outlier-removal step, the search's statistics when it hands
  // the gathering over. An error when the search cannot read a block file or an instance of the
  // relevant list cannot be read back.
  Status select(SVMObjective* objective, Selection* selection);

  // The factor on stopRatio; 0.1 times smaller after each outlier-removal step.
  double getScale() const { return scale_; }

 private:
  // The outlier-removal step after a search that found n of explored instances.
  Status removeOutliers(SVMObjective* objective, int n, int explored, double precision,
                        Selection* selection);
  // The removal step's single pass over all (the whole relevant list): splits it into *split,
  // through *marks, and steps each alpha that stays once.
  Status splitWhileStepping(SVMObjective* objective, const std::deque<InstanceRef>& all,
                            LossMarks* marks, RelevantSplit* split);

  IndexReader* reader_;
  PinnedBatches* batches_;
  ThdNewQuery* query_;
  RelevantList* relevant_;
  Options options_;
  double scale_ = 1.0;
  // The model's weights at the first call or at the first call after an outlier-removal step:
  // outlier decisions during the search use a model that changes only at those points. Only its
  // non-zero weights are held: it lives through every optimisation in between.
  std::unique_ptr<WeightSnapshot> snapshot_;
  std::deque<InstanceRef> selected_;
  std::ostream& progress_;
};

}  // namespace forest
