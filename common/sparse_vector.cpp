#include "common/sparse_vector.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <istream>
#include <ostream>

#include "common/byte_order.h"
#include "common/number_format.h"

namespace forest {

namespace {

constexpr std::size_t kPairBytes = 12;
// Pairs encoded or decoded per stream call; bounds the buffer and, when reading, how far the
// storage can run ahead of the bytes the stream actually delivered.
constexpr std::size_t kPairsPerBatch = 4096;

// Reads up to n "index value" pairs from the text stream, stopping at the first that cannot be
// read.
void readTextPairs(std::istream& is, int n, simple_sparse_vector* v) {
  for (int k = 0; k < n; ++k) {
    uint32_t index;
    double value;
    if (!(is >> index >> value)) return;
    v->push_back(index, value);
  }
}

}  // namespace

simple_sparse_vector::simple_sparse_vector(std::istream& is) {
  int n = 0;
  if (!(is >> n)) n = 0;
  readTextPairs(is, n, this);
}

simple_sparse_vector::simple_sparse_vector(std::istringstream& is, int n) {
  readTextPairs(is, n, this);
}

void simple_sparse_vector::recomputeSquaredNorm() {
  double sum = 0.0;
  for (const IndexValuePair& p : entries_) sum += p.value * p.value;
  cachedSquaredNorm_ = sum;
  squaredNormStale_ = false;
}

void simple_sparse_vector::scale(double s) {
  for (IndexValuePair& p : entries_) p.value *= s;
  squaredNormStale_ = true;
}

uint32_t simple_sparse_vector::max_index() const {
  uint32_t largest = 0;
  for (const IndexValuePair& p : entries_) largest = std::max(largest, p.index);
  return largest;
}

void simple_sparse_vector::zero() {
  entries_.clear();
  squaredNormStale_ = true;
}

void simple_sparse_vector::appendText(std::string& out) const {
  char digits[16];
  for (const IndexValuePair& p : entries_) {
    out.append(digits, std::to_chars(digits, digits + sizeof digits, p.index).ptr);
    out += ':';
    appendDouble(out, p.value);
    out += ' ';
  }
}

void simple_sparse_vector::print(std::ostream& os) const {
  std::string text;
  appendText(text);
  os << text;
}

double simple_sparse_vector::operator*(const simple_sparse_vector& y) const {
  const IndexValuePair* a = begin();
  const IndexValuePair* aEnd = end();
  const IndexValuePair* b = y.begin();
  const IndexValuePair* bEnd = y.end();
  double sum = 0.0;
  while (a != aEnd && b != bEnd) {
    const int32_t ia = static_cast<int32_t>(a->index);
    const int32_t ib = static_cast<int32_t>(b->index);
    if (ia < ib) {
      ++a;
    } else if (ib < ia) {
      ++b;
    } else {
      sum += a->value * b->value;
      ++a;
      ++b;
    }
  }
  return sum;
}

std::ostream& operator<<(std::ostream& os, const simple_sparse_vector& v) {
  char buffer[kPairsPerBatch * kPairBytes];
  storeInt32(buffer, static_cast<int32_t>(v.size()));
  os.write(buffer, 4);
  const IndexValuePair* p = v.begin();
  while (p != v.end()) {
    const std::size_t batch = std::min<std::size_t>(kPairsPerBatch, v.end() - p);
    char* out = buffer;
    for (std::size_t k = 0; k < batch; ++k, ++p, out += kPairBytes) {
      storeUint32(out, p->index);
      storeDouble(out + 4, p->value);
    }
    os.write(buffer, static_cast<std::streamsize>(batch * kPairBytes));
  }
  return os;
}

std::istream& operator>>(std::istream& is, simple_sparse_vector& v) {
  v.mutablePairs().clear();
  char buffer[4];
  if (!is.read(buffer, 4)) return is;
  const int32_t count = loadInt32(buffer);
  if (count < 0) {
    is.setstate(std::ios::failbit);
    return is;
  }
  return readPairs(is, static_cast<std::size_t>(count), v);
}

std::istream& readPairs(std::istream& is, std::size_t count, simple_sparse_vector& v) {
  std::vector<IndexValuePair>& pairs = v.mutablePairs();
  pairs.clear();
  // A vector reused for a record of less than half its room gives the room back, so that storage
  // handed on from instance to instance (the instance cache's) stays within twice what it holds.
  if (pairs.capacity() > 2 * count + 2) std::vector<IndexValuePair>().swap(pairs);
  char buffer[kPairsPerBatch * kPairBytes];
  // Grows batch by batch, so a corrupt count costs at most one batch beyond the bytes present.
  std::size_t remaining = count;
  while (remaining > 0) {
    const std::size_t batch = std::min(kPairsPerBatch, remaining);
    if (!is.read(buffer, static_cast<std::streamsize>(batch * kPairBytes))) {
      pairs.clear();
      return is;
    }
    // Records of up to a batch of pairs (nearly all of them) are sized once and exactly; longer
    // ones grow by doubling after their first batch.
    if (pairs.empty()) pairs.reserve(batch);
    const char* in = buffer;
    for (std::size_t k = 0; k < batch; ++k, in += kPairBytes) {
      pairs.push_back({loadUint32(in), loadDouble(in + 4)});
    }
    remaining -= batch;
  }
  return is;
}

}  // namespace forest
