#pragma once

#include <limits>

#include "common/instance.h"

namespace forest {

// What a nearest-neighbour search over the index calls back for every instance it visits. The
// query ranks instances (smaller is nearer), may ask that an instance be left out of further
// searches, and decides when the search stops.
class Query {
 public:
  virtual ~Query() = default;
  // The distance by which the search ranks x; setting remove asks the tree reader to exclude x
  // from the searchable index until the next shrink reset.
  virtual double queryFunc(Instance* x, bool& remove) = 0;
  // The distance by which the search ranks x, without deciding about x or counting a visit: for
  // an instance the search must pass through but never find. Infinite (ranked last) unless the
  // query can rank without deciding.
  virtual double rank(Instance* /*x*/) { return std::numeric_limits<double>::infinity(); }
  // Whether the search must stop now.
  virtual bool terminate() = 0;
  // The current search radius: a subtree whose lower bound is not below it is not searched.
  virtual double curNNDist() = 0;
  // The number of instances found so far.
  virtual int resultCount() = 0;

  // Instances examined. The query increments it; the index reader resets it per tree and stores
  // the total of a search in it when the search ends.
  int visitCount = 0;
};

}  // namespace forest
