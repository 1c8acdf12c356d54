#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "common/instance.h"
#include "common/status.h"
#include "index/index_reader.h"
#include "index/query.h"

namespace forest {

// A view of an index that leaves out the instances of one cross-validation fold, so that training
// over it never meets them: the random sample, the class files and the scans skip them, and a
// search passes through them (they still lead it to their subtrees, ranked as the query ranks
// them) without ever finding one, removing each from the searches it meets it in. Everything else
// is the base reader's, whose cache and removals it shares.
class FoldExcludingReader : public IndexReader {
 public:
  // Leaves out the instances whose fold (folds, by identifier; borrowed) is excludedFold; an
  // identifier beyond folds is kept.
  FoldExcludingReader(IndexReader* base, const std::vector<int>* folds, int excludedFold);
  FoldExcludingReader(const FoldExcludingReader&) = delete;
  FoldExcludingReader& operator=(const FoldExcludingReader&) = delete;

  // Whether instanceId is left out.
  bool excludes(int instanceId) const {
    return instanceId >= 0 && static_cast<std::size_t>(instanceId) < folds_->size() &&
           (*folds_)[instanceId] == excludedFold_;
  }

  Status queryByLabel(int label, std::deque<Instance*>* out) override;
  // The visits left out are not counted: the search's precision is that among the instances kept.
  Status queryByNN(Query* query, int n, double minPrecision) override;
  // The first n kept instances of the random sample: the base sample is read further for those
  // left out.
  Status queryRandom(int n, std::deque<Instance*>* out) override;
  int featureSize() override { return base_->featureSize(); }
  // The identifier range of the base index, instances left out included.
  int instanceSize() override { return base_->instanceSize(); }
  int indexSize() override { return base_->indexSize(); }
  void cancelShrink() override { base_->cancelShrink(); }
  // REQUIRES instanceId is not left out (training never meets such an instance).
  Status fetch(int instanceId, Instance** out) override;
  int64_t homeOf(int instanceId) override { return base_->homeOf(instanceId); }
  Status scan(const std::function<void(Instance*)>& visit) override;
  int lock(int instanceId) override { return base_->lock(instanceId); }
  int unlock(int instanceId) override { return base_->unlock(instanceId); }
  int treeWidth() override { return base_->treeWidth(); }
  int64_t blockBytesRead() override { return base_->blockBytesRead(); }

 private:
  // Deletes the instances of drawn from position first on that are left out, keeping the order of
  // the others.
  void dropExcluded(std::deque<Instance*>* drawn, std::size_t first) const;

  IndexReader* base_;
  const std::vector<int>* folds_;
  int excludedFold_;
};

}  // namespace forest
