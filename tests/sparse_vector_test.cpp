/*
 * Checks the sparse vector's arithmetic, its cached squared norm and its text and binary forms.
 * Vectors are built pair by pair in the order given, which the stored, printed and binary forms
 * keep. The binary tests write through operator<< and read back through operator>>, both for
 * intact records and for damaged ones.
 */
#include "common/sparse_vector.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace forest;

namespace {

simple_sparse_vector makeVector(std::initializer_list<IndexValuePair> pairs) {
  simple_sparse_vector v;
  for (const IndexValuePair& p : pairs) v.push_back(p.index, p.value);
  return v;
}

std::string binary(const simple_sparse_vector& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

TEST(SparseVectorTest, NormIsCachedAndRecomputedAfterChanges) {
  simple_sparse_vector empty;
  EXPECT_EQ(empty.squaredNorm(), 0.0);
  simple_sparse_vector v = makeVector({{1, 1.0}, {4, 2.0}});
  EXPECT_EQ(v.squaredNorm(), 5.0);
  v.scale(2);
  EXPECT_EQ(v.squaredNorm(), 20.0);
  // The norm of 20 is already cached here, so handing out mutable pairs has to invalidate it: the
  // values are now 3 and 4, giving 9 + 16 = 25.
  v.mutablePairs()[0].value = 3.0;
  EXPECT_EQ(v.squaredNorm(), 25.0);
  v.zero();
  EXPECT_EQ(v.squaredNorm(), 0.0);
  EXPECT_TRUE(v.empty());
}

TEST(SparseVectorTest, MaxIndexComparesUnsigned) {
  EXPECT_EQ(makeVector({{3, 1}, {10, 2}, {7, 1}}).max_index(), 10u);
  EXPECT_EQ(simple_sparse_vector().max_index(), 0u);
  // As a signed 32-bit number 4000000000 would be negative, and index 1 would win.
  EXPECT_EQ(makeVector({{1, 1}, {4000000000u, 1}}).max_index(), 4000000000u);
}

TEST(SparseVectorTest, InnerProductMergesAscendingIndices) {
  EXPECT_EQ(makeVector({{1, 2}, {3, 4}}) * makeVector({{3, 5}, {4, 1}}), 20.0);
  // The indices interleave without ever meeting, so no product is added.
  EXPECT_EQ(makeVector({{0, 2}, {2, 4}}) * makeVector({{1, 5}, {3, 1}}), 0.0);
  EXPECT_EQ(simple_sparse_vector() * makeVector({{1, 5}}), 0.0);
  EXPECT_EQ(makeVector({{0, 1}, {5, 2}, {9, 3}}) * makeVector({{0, 1}, {5, 2}, {9, 3}}), 14.0);
}

TEST(SparseVectorTest, CountedTextForm) {
  struct Case {
    const char* text;
    std::vector<uint32_t> indices;
    const char* rest;  // what is left unread
  };
  // The leading number is the count of pairs. With a count of zero or less only the count itself
  // is consumed, so the next token is still there to read.
  const Case cases[] = {
      {"2 3 0.5 7 2 tail", {3, 7}, "tail"},
      {"0 3 0.5", {}, "3"},
      {"-3 3 0.5", {}, "3"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    simple_sparse_vector v(in);
    ASSERT_EQ(v.size(), c.indices.size()) << c.text;
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v.pairs()[k].index, c.indices[k]);
    // Reading the vector may have left the stream in a failed state, which would make the next
    // extraction fail whatever text remains.
    in.clear();
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  std::istringstream line("3 0.5 7 2");
  // With the count passed as an argument, the text starts directly with the first index.
  simple_sparse_vector v(line, 2);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.pairs()[1].index, 7u);
  EXPECT_EQ(v.pairs()[1].value, 2.0);
}

TEST(SparseVectorTest, PrintWritesIndexColonValueBlanks) {
  std::ostringstream out;
  makeVector({{3, 0.5}, {7, 2}, {9, 0.1 + 0.2}}).print(out);
  EXPECT_EQ(out.str(), "3:0.5 7:2 9:0.30000000000000004 ");
}

TEST(SparseVectorTest, BinaryFormRoundTripsInOrder) {
  const simple_sparse_vector v = makeVector({{9, -1.5}, {2, 1e-300}, {4000000000u, 3.25}});
  const std::string bytes = binary(v);
  // A 4-byte count, then 12 bytes for each pair: a 4-byte index and an 8-byte double, 40 bytes
  // here.
  ASSERT_EQ(bytes.size(), 4u + 12u * 3u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x09\x00\x00\x00", 4));
  std::istringstream in(bytes);
  // The target starts with a pair and a cached norm, so the read must replace the pairs and also
  // drop the old norm.
  simple_sparse_vector back = makeVector({{1, 1}});
  back.squaredNorm();
  ASSERT_TRUE(in >> back);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(back.pairs()[k].index, v.pairs()[k].index);
    EXPECT_EQ(back.pairs()[k].value, v.pairs()[k].value);
  }
  EXPECT_EQ(back.squaredNorm(), 1.5 * 1.5 + 1e-300 * 1e-300 + 3.25 * 3.25);
  EXPECT_EQ(binary(simple_sparse_vector()).size(), 4u);
}

TEST(SparseVectorTest, BinaryReaderRejectsCorruptRecords) {
  const std::string good = binary(makeVector({{1, 1}, {2, 2}}));
  // All bits set is a count of -1 when read as a signed 32-bit number.
  const std::string negative("\xff\xff\xff\xff", 4);
  // The count claims 2147483647 pairs while the data of only two follows, so the reader must fail
  // at the end of the input.
  const std::string huge = std::string("\xff\xff\xff\x7f", 4) + good.substr(4);
  for (const std::string& bytes :
       {good.substr(0, good.size() - 1), good.substr(0, 2), negative, huge}) {
    std::istringstream in(bytes);
    simple_sparse_vector v;
    EXPECT_FALSE(in >> v);
    EXPECT_TRUE(v.empty());
  }
}

}  // namespace
