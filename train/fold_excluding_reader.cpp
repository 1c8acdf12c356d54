#include "train/fold_excluding_reader.h"

#include <algorithm>
#include <cassert>
#include <climits>

namespace forest {

namespace {

// The query of a search over the view: instances left out are ranked by the query but never
// handed to its decisions, and are removed from the search. The base reader resets and totals
// this query's visit count, which follows the wrapped query's (its own stopping rule counts the
// visits of the current tree).
class ExcludingQuery : public Query {
 public:
  ExcludingQuery(Query* query, const FoldExcludingReader* view) : query_(query), view_(view) {
    visitCount = query->visitCount;
  }

  double queryFunc(Instance* x, bool& remove) override {
    if (view_->excludes(x->instanceId)) {
      remove = true;
      return query_->rank(x);
    }
    query_->visitCount = visitCount;
    const double distance = query_->queryFunc(x, remove);
    visitCount = query_->visitCount;
    return distance;
  }
  double rank(Instance* x) override { return query_->rank(x); }
  bool terminate() override { return query_->terminate(); }
  double curNNDist() override { return query_->curNNDist(); }
  int resultCount() override { return query_->resultCount(); }

 private:
  Query* query_;
  const FoldExcludingReader* view_;
};

}  // namespace

FoldExcludingReader::FoldExcludingReader(IndexReader* base, const std::vector<int>* folds,
                                         int excludedFold)
    : base_(base), folds_(folds), excludedFold_(excludedFold) {}

void FoldExcludingReader::dropExcluded(std::deque<Instance*>* drawn, std::size_t first) const {
  const auto kept =
      std::stable_partition(drawn->begin() + static_cast<std::ptrdiff_t>(first), drawn->end(),
                            [&](Instance* x) { return !excludes(x->instanceId); });
  for (auto it = kept; it != drawn->end(); ++it) delete *it;
  drawn->erase(kept, drawn->end());
}

Status FoldExcludingReader::queryByLabel(int label, std::deque<Instance*>* out) {
  const std::size_t first = out->size();
  Status status = base_->queryByLabel(label, out);
  dropExcluded(out, first);
  return status;
}

Status FoldExcludingReader::queryByNN(Query* query, int n, double minPrecision) {
  ExcludingQuery excluding(query, this);
  Status status = base_->queryByNN(&excluding, n, minPrecision);
  query->visitCount = excluding.visitCount;
  return status;
}

Status FoldExcludingReader::queryRandom(int n, std::deque<Instance*>* out) {
  if (n <= 0) return Status::ok();
  // The base sample is read from its start on every call: each shortfall asks again for as many
  // more as the share left out suggests, until n are kept or the sample is exhausted.
  long long request = n;
  for (;;) {
    std::deque<Instance*> drawn;
    Status status = base_->queryRandom(static_cast<int>(request), &drawn);
    const std::size_t read = drawn.size();
    dropExcluded(&drawn, 0);
    const bool enough = drawn.size() >= static_cast<std::size_t>(n);
    if (!status.isOk() || enough || read < static_cast<std::size_t>(request) ||
        request == INT_MAX) {
      while (drawn.size() > static_cast<std::size_t>(n)) {
        delete drawn.back();
        drawn.pop_back();
      }
      out->insert(out->end(), drawn.begin(), drawn.end());
      return status;
    }
    for (Instance* x : drawn) delete x;
    const long long kept = std::max<long long>(1, static_cast<long long>(drawn.size()));
    request = std::min<long long>(INT_MAX, request * n / kept + 1);
  }
}

Status FoldExcludingReader::fetch(int instanceId, Instance** out) {
  assert(!excludes(instanceId));
  return base_->fetch(instanceId, out);
}

Status FoldExcludingReader::scan(const std::function<void(Instance*)>& visit) {
  return base_->scan([&](Instance* x) {
    if (!excludes(x->instanceId)) visit(x);
  });
}

}  // namespace forest
