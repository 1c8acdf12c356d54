/*
 * Accumulates scaled sparse vectors into buckets chosen by index modulo the bucket count. Both
 * forms of add go through get_ref, which searches before it appends and so keeps an index from
 * being stored twice. Reads through get and the products leave the table unchanged, an absent
 * index counting as 0.
 */
#include "common/simple_hash_table.h"

#include <ostream>
#include <string>

#include "common/number_format.h"

simple_hash_table::simple_hash_table(uint32_t bucketCount) : buckets(bucketCount == 0 ? 1 : bucketCount) {}

double simple_hash_table::get(uint32_t i) const {
  for (const IndexValuePair& p : buckets[i % buckets.size()]) {
    if (p.index == i) return p.value;
  }
  return 0.0;
}

double& simple_hash_table::get_ref(uint32_t i) {
  std::vector<IndexValuePair>& bucket = buckets[i % buckets.size()];
  for (IndexValuePair& p : bucket) {
    if (p.index == i) return p.value;
  }
  // Appending may move the bucket's pairs, so a reference returned earlier for this bucket must
  // not be used after another index is inserted.
  bucket.push_back({i, 0.0});
  return bucket.back().value;
}

void simple_hash_table::add(const simple_sparse_vector& x, double s) {
  for (const IndexValuePair& p : x) get_ref(p.index) += p.value * s;
}

void simple_hash_table::add(const simple_hash_table& h, double s) {
  // Each index is placed anew by get_ref, so the two tables may differ in bucket count.
  for (const std::vector<IndexValuePair>& bucket : h.buckets) {
    for (const IndexValuePair& p : bucket) get_ref(p.index) += p.value * s;
  }
}

void simple_hash_table::scale(double s) {
  for (std::vector<IndexValuePair>& bucket : buckets) {
    for (IndexValuePair& p : bucket) p.value *= s;
  }
}

void simple_hash_table::scale_and_add(const simple_sparse_vector& x, double a, double b) {
  // Scaling comes first so that a does not touch the added terms: a stored 2 with a = 0.5, b = 3
  // and an x value of 1 gives 1 + 3 = 4.
  scale(a);
  add(x, b);
}

void simple_hash_table::scale_and_add(const simple_hash_table& h, double a, double b) {
  scale(a);
  add(h, b);
}

double simple_hash_table::snorm() const {
  double sum = 0.0;
  for (const std::vector<IndexValuePair>& bucket : buckets) {
    for (const IndexValuePair& p : bucket) sum += p.value * p.value;
  }
  return sum;
}

void simple_hash_table::zero() {
  for (std::vector<IndexValuePair>& bucket : buckets) bucket.clear();
}

void simple_hash_table::print(std::ostream& os) const {
  std::string text;
  // Output is not sorted by index: with 4 buckets, index 5 (bucket 1) precedes index 2.
  for (const std::vector<IndexValuePair>& bucket : buckets) {
    for (const IndexValuePair& p : bucket) {
      text += '(';
      text += std::to_string(p.index);
      text += ',';
      appendDouble(text, p.value);
      text += ") ";
    }
  }
  text += '\n';
  os << text << std::flush;
}

double operator*(const simple_hash_table& h, const simple_sparse_vector& x) {
  double sum = 0.0;
  for (const IndexValuePair& p : x) sum += h.get(p.index) * p.value;
  return sum;
}

double operator*(const simple_sparse_vector& x, const simple_hash_table& h) { return h * x; }
