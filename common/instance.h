#pragma once

#include <iosfwd>
#include <memory>

#include "common/sparse_vector.h"

// One labelled example. Handed around by pointer; whoever holds it (named by each caller) deletes
// it, which deletes its features.
struct Instance {
  Instance() : features(std::make_unique<simple_sparse_vector>()) {}
  Instance(int id, int label_, std::unique_ptr<simple_sparse_vector> f)
      : instanceId(id), label(label_), features(std::move(f)) {}
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  int instanceId = 0;
  int label = 0;
  std::unique_ptr<simple_sparse_vector> features;
};

// The lighter record of the shuffler: no identifier, features held by value.
struct instance {
  int label = 0;
  simple_sparse_vector features;
};

// Binary instance record: int32 instanceId, int32 label, then the feature block of
// simple_sparse_vector. Reading replaces the instance's fields; a truncated or corrupt record sets
// failbit on the stream.
std::ostream& operator<<(std::ostream& os, const Instance& x);
std::istream& operator>>(std::istream& is, Instance& x);
// The same without the identifier.
std::ostream& operator<<(std::ostream& os, const instance& x);
std::istream& operator>>(std::istream& is, instance& x);
