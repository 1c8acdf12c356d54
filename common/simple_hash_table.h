#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "common/sparse_vector.h"

// A bucketed sparse accumulator: index i lives in bucket i mod B (at most once), B fixed at
// creation. Lookups cost the length of one bucket.
class simple_hash_table {
 public:
  // B buckets; a B of 0 is taken as 1.
  explicit simple_hash_table(uint32_t bucketCount = kDefaultBucketCount);

  // The value of index i, 0 when absent; never inserts.
  double get(uint32_t i) const;
  // The value of index i, appending (i, 0.0) to its bucket first when absent.
  double& get_ref(uint32_t i);
  // get_ref(i) += v * s for every pair (i, v) of x in stored order.
  void add(const simple_sparse_vector& x, double s);
  // The same for every pair of h, bucket by bucket, pairs in stored order.
  void add(const simple_hash_table& h, double s);
  void scale(double s);
  void scale_and_add(const simple_sparse_vector& x, double a, double b);
  void scale_and_add(const simple_hash_table& h, double a, double b);
  // Sum of the squares of the stored values (not cached).
  double snorm() const;
  // Empties every bucket; the number of buckets stays.
  void zero();
  // "(i,v) " for every pair, bucket by bucket, then a newline.
  void print(std::ostream& os) const;

  uint32_t bucketCount() const { return static_cast<uint32_t>(buckets.size()); }

  // Enough buckets to keep the chains short for the feature counts of typical data sets.
  static constexpr uint32_t kDefaultBucketCount = 1024;

 private:
  std::vector<std::vector<IndexValuePair>> buckets;
};

// Sum over the pairs (i, v) of x of h.get(i) times v.
double operator*(const simple_hash_table& h, const simple_sparse_vector& x);
double operator*(const simple_sparse_vector& x, const simple_hash_table& h);
