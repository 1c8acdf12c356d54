#pragma once

#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>
#include <vector>

namespace forest {

// One feature of an instance.
struct IndexValuePair {
  uint32_t index;
  double value;
};

// A run of features stored elsewhere (a vector's pairs, a stretch of one contiguous array), in
// ascending index order: what the products with the weights read.
class FeatureSpan {
 public:
  FeatureSpan() = default;
  FeatureSpan(const IndexValuePair* first, const IndexValuePair* last)
      : first_(first), last_(last) {}
  const IndexValuePair* begin() const { return first_; }
  const IndexValuePair* end() const { return last_; }
  std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }

 private:
  const IndexValuePair* first_ = nullptr;
  const IndexValuePair* last_ = nullptr;
};

// The features of one instance: (index, value) pairs in the order they were appended, with a cached
// squared norm. The type neither sorts nor deduplicates; the sparse inner product REQUIRES both
// operands in strictly ascending index order (the data loader guarantees it).
class simple_sparse_vector {
 public:
  simple_sparse_vector() = default;
  // Text form with a count: "n i1 v1 i2 v2 ..." (no colons). A count of 0 or less, or none at all,
  // gives an empty vector.
  explicit simple_sparse_vector(std::istream& is);
  // n pairs "i v" without a count, as a data line reads once its colons are blanks.
  simple_sparse_vector(std::istringstream& is, int n);

  // Sum of the squared values; computed at most once between changes.
  double squaredNorm() {
    if (squaredNormStale_) recomputeSquaredNorm();
    return cachedSquaredNorm_;
  }
  void scale(double s);
  // Largest index (unsigned comparison); 0 for a vector without pairs.
  uint32_t max_index() const;
  // Removes all pairs, keeping the storage.
  void zero();
  // Writes "i:v " for every pair in stored order, no line end. Values use formatDouble, so a
  // data line written this way reads back to the same pairs.
  void print(std::ostream& os) const;
  // Appends the text print writes to out (for writers of large files).
  void appendText(std::string& out) const;
  // Inner product by merging; REQUIRES both vectors in ascending index order.
  double operator*(const simple_sparse_vector& y) const;

  void push_back(uint32_t index, double value) {
    entries_.push_back({index, value});
    squaredNormStale_ = true;
  }
  void reserve(std::size_t n) { entries_.reserve(n); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const IndexValuePair* begin() const { return entries_.data(); }
  const IndexValuePair* end() const { return entries_.data() + entries_.size(); }
  FeatureSpan span() const { return FeatureSpan(begin(), end()); }
  const std::vector<IndexValuePair>& pairs() const { return entries_; }
  // Direct access for readers that fill or reorder the pairs; marks the norm stale.
  std::vector<IndexValuePair>& mutablePairs() {
    squaredNormStale_ = true;
    return entries_;
  }

 private:
  void recomputeSquaredNorm();

  std::vector<IndexValuePair> entries_;
  double cachedSquaredNorm_ = 0.0;
  bool squaredNormStale_ = true;
};

// Binary form: int32 count n, then n times uint32 index and float64 value, little-endian, no
// padding (4 + 12 n bytes).
std::ostream& operator<<(std::ostream& os, const simple_sparse_vector& v);
// Replaces all pairs of v. A negative count or a record cut short sets failbit on the stream (the
// caller names the file); a huge count never allocates beyond what the stream actually holds.
std::istream& operator>>(std::istream& is, simple_sparse_vector& v);
// The count pairs of a feature block whose count has been read already, with the same guarantees.
std::istream& readPairs(std::istream& is, std::size_t count, simple_sparse_vector& v);

}  // namespace forest
