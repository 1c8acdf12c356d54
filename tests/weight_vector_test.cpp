/*
 * Exercises a weight vector that pairs stored coefficients with one scale factor, so that an
 * effective weight is their product. The arithmetic tests build small vectors through makeVector,
 * change them, and compare weights, coefficients, scale factor and squared norm with values worked
 * out by hand or by sumOfSquares. The text tests pass strings through print and read, checking
 * exact values, where reading stops and the message for each malformed input. The last test
 * compares the peak memory of the process before and after reading a huge, nearly empty vector.
 */
#include "common/weight_vector.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <sstream>

using namespace forest;

namespace {

// Pairs are appended in the order given, with no sorting, merging or range check here, so a test
// can pass a repeated index or one past the dimension on purpose.
simple_sparse_vector makeVector(std::initializer_list<IndexValuePair> pairs) {
  simple_sparse_vector v;
  for (const IndexValuePair& p : pairs) v.push_back(p.index, p.value);
  return v;
}

// Works the norm out afresh from the effective weights, as an independent check on the value that
// squaredNorm() reports after updates.
double sumOfSquares(const WeightVector& w) {
  double sum = 0;
  for (uint32_t i = 0; i < w.dimension(); ++i) sum += w.weight(i) * w.weight(i);
  return sum;
}

std::string printed(const WeightVector& w) {
  std::ostringstream out;
  w.print(out);
  return out.str();
}

// The weights start as 1, 0, 2 and are halved to 0.5, 0, 1, which gives the squared norm 0.25 + 1
// = 1.25. Scaling by zero must not leave a factor of 0 behind: the coefficients themselves become
// 0 and the factor returns to 1.
TEST(WeightVectorTest, ScaleIsConstantTimeAndZeroResets) {
  WeightVector w(3);
  w.add(makeVector({{0, 1}, {2, 2}}), 1.0);
  w.scale(0.5);
  EXPECT_EQ(w.scaleFactor(), 0.5);
  EXPECT_EQ(w.weight(2), 1.0);
  EXPECT_DOUBLE_EQ(w.squaredNorm(), 1.25);
  w.scale(0);
  EXPECT_EQ(w.scaleFactor(), 1.0);
  EXPECT_EQ(w.squaredNorm(), 0.0);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(w.coefficients()[i], 0.0);
  // Scaling after the reset must not bring an old weight back.
  w.scale(2);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(w.weight(i), 0.0);
}

// Halving gives 0.5, -1, 0, 2, and the second add is in effective units: index 1 goes from -1 to
// exactly 0 and index 2 from 0 to 3, whatever the scale factor is at that moment.
TEST(WeightVectorTest, AddSparseKeepsTheNormUnderScaling) {
  WeightVector w(4);
  w.add(makeVector({{0, 1}, {1, -2}, {3, 4}}), 1.0);
  w.scale(0.5);
  w.add(makeVector({{1, 1}, {2, 3}}), 1.0);
  EXPECT_DOUBLE_EQ(w.weight(0), 0.5);
  EXPECT_DOUBLE_EQ(w.weight(1), 0.0);
  EXPECT_DOUBLE_EQ(w.weight(2), 3.0);
  EXPECT_DOUBLE_EQ(w.weight(3), 2.0);
  EXPECT_NEAR(w.squaredNorm(), sumOfSquares(w), 1e-12);
  // A repeated index sees the earlier update; an index outside is ignored.
  w.add(makeVector({{2, 1}, {2, 1}, {4, 100}}), 1.0);
  // Index 2 goes 3, 4, 5, so its square grows by 7 and then by 9. Taking both steps from the old
  // value 3 would add 7 twice and leave the norm 2 short.
  EXPECT_DOUBLE_EQ(w.weight(2), 5.0);
  EXPECT_NEAR(w.squaredNorm(), sumOfSquares(w), 1e-12);
}

// Here w is effectively 1, 2, 0 and u is 0, 3, so adding u twice over gives 1, 8, 0 and the norm 1
// + 64 = 65. The scales of both vectors count, and u may have a smaller dimension than w.
TEST(WeightVectorTest, AddWeightVectorFoldsTheScale) {
  WeightVector w(3);
  w.add(makeVector({{0, 2}, {1, 4}}), 1.0);
  w.scale(0.5);
  WeightVector u(2);
  u.add(makeVector({{1, 1}}), 1.0);
  u.scale(3);
  w.add(u, 2.0);
  EXPECT_EQ(w.scaleFactor(), 1.0);
  EXPECT_EQ(w.coefficients()[0], 1.0);
  EXPECT_EQ(w.coefficients()[1], 8.0);
  EXPECT_EQ(w.squaredNorm(), 65.0);
  // The copy owns its coefficients: changing its weight 0 to 3 gives it the norm 9 + 64 = 73 and
  // leaves the 1 in w alone.
  WeightVector copy(w);
  copy.setWeight(0, 3.0);
  EXPECT_EQ(w.coefficients()[0], 1.0);
  EXPECT_EQ(copy.squaredNorm(), 73.0);
}

// The effective weights are 0, 4, 6, so the product is 1 * 4 + 0.5 * 6 = 7 in either operand
// order. Index 3 is the first one outside, and 4000000000 would not fit a signed 32-bit index.
TEST(WeightVectorTest, ProductsIgnoreIndicesOutside) {
  WeightVector w(3);
  w.add(makeVector({{1, 2}, {2, 3}}), 1.0);
  w.scale(2);
  const simple_sparse_vector x = makeVector({{1, 1}, {2, 0.5}, {3, 100}, {4000000000u, 7}});
  EXPECT_EQ(x * w, 7.0);
  EXPECT_EQ(w * x, 7.0);
  EXPECT_EQ(simple_sparse_vector() * w, 0.0);
}

TEST(WeightVectorTest, FoldClearAndRecompute) {
  WeightVector w(2);
  w.add(makeVector({{0, 3}, {1, 4}}), 1.0);
  w.scale(2);
  w.foldScale();
  EXPECT_EQ(w.scaleFactor(), 1.0);
  EXPECT_EQ(w.coefficients()[1], 8.0);
  // A write through coefficients() bypasses the norm, so recomputeSquaredNorm() has to follow it.
  // Folding first made the stored values the effective ones, 6 and 8; with the 6 cleared, 64 is
  // left.
  w.coefficients()[0] = 0.0;
  w.recomputeSquaredNorm();
  EXPECT_EQ(w.squaredNorm(), 64.0);
  w.clear();
  EXPECT_EQ(w.squaredNorm(), 0.0);
  EXPECT_EQ(w.weight(1), 0.0);
}

TEST(WeightVectorTest, PrintWritesNonZeroEffectiveWeights) {
  WeightVector w(3);
  w.add(makeVector({{1, 2.5}}), 1.0);
  w.scale(2);
  EXPECT_EQ(printed(w), "3\n1:5 \n");
  EXPECT_EQ(printed(WeightVector(3)), "3\n\n");
  WeightVector exact(2);
  exact.setWeight(0, 0.1 + 0.2);
  exact.setWeight(1, std::nan(""));
  EXPECT_EQ(printed(exact), "2\n0:0.30000000000000004 1:nan \n");
}

TEST(WeightVectorTest, TextFormReadsBackExactly) {
  WeightVector w(5);
  w.add(makeVector({{0, 1.0 / 3}, {2, -2e-9}, {4, 123456789.0}}), 1.0);
  std::istringstream in(printed(w));
  std::unique_ptr<WeightVector> back;
  ASSERT_TRUE(WeightVector::read(in, "m", &back).isOk());
  ASSERT_EQ(back->dimension(), 5u);
  EXPECT_EQ(back->scaleFactor(), 1.0);
  // Exact equality is meant here: the decimal text must give back the same double, even for 1/3.
  // The norm below is compared with a tolerance of a few roundings.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(back->weight(i), w.weight(i));
  EXPECT_DOUBLE_EQ(back->squaredNorm(), w.squaredNorm());

  std::istringstream zero("3\n\n");
  // The pointer still holds the five-weight vector, so this also checks that a successful read
  // replaces what was there.
  ASSERT_TRUE(WeightVector::read(zero, "m", &back).isOk());
  EXPECT_EQ(back->dimension(), 3u);
  EXPECT_EQ(back->squaredNorm(), 0.0);
}

// The weights end at a line that starts with a key ("bias:", or one a newer writer adds); the
// trailer is the text from there on.
TEST(WeightVectorTest, TextReaderStopsAtAKeyLine) {
  const struct {
    const char* text;
    const char* trailer;
  } cases[] = {
      {"3\n0:1 2:+2 \nnote: 1:5\n", "note: 1:5\n"},
      {"3\n0:1 2:+2\r\n  bias_2: 4\n", "bias_2: 4\n"},
      {"3\n0:1\t2:+2", ""},
      {"3\n0:1 2:+2 \nbias:+0.5\n", "bias:+0.5\n"},
      {"3\n0:1 2:+2 \n\n", ""},
  };
  // Tokens and white space across the reader's blocks: a megabyte of blanks between the weights,
  // a value written with a hundred thousand digits.
  const std::string spread = "3\n0:1" + std::string(1 << 20, ' ') + "2:+2." +
                             std::string(100000, '0') + "\n" + std::string(1 << 20, '\n') +
                             "bias: 1\n";
  // Owned strings let the long text built at run time go through the same loop as the literals.
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& c : cases) texts.emplace_back(c.text, c.trailer);
  texts.emplace_back(spread, "bias: 1\n");
  for (const auto& c : texts) {
    std::istringstream in(c.first);
    std::unique_ptr<WeightVector> w;
    // The starting value shows that the reader sets the trailer even when no key line follows,
    // where it must become empty.
    std::string trailer = "unset";
    // Cuts the failure message short, since one of the texts is over two megabytes long.
    const std::string shown = c.first.substr(0, 40);
    ASSERT_TRUE(WeightVector::read(in, "m", &w, &trailer).isOk()) << shown;
    EXPECT_EQ(w->weight(0), 1.0);
    EXPECT_EQ(w->weight(1), 0.0);
    EXPECT_EQ(w->weight(2), 2.0);
    EXPECT_EQ(w->squaredNorm(), 5.0);
    EXPECT_EQ(trailer, c.second) << shown;
  }
}

TEST(WeightVectorTest, TextReaderRejectsBadEntries) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Messages are compared whole, so they pin the source name, the offending token and the escaping
  // of control bytes. The dimension 4294967296 is 2^32, one more than a uint32_t can hold.
  const Case cases[] = {
      {"", "model.txt: missing the dimension"},
      {"x 1:2", "model.txt: missing the dimension"},
      {"3\n0:1 3:2 \n", "model.txt: weight index 3 is not below the dimension 3"},
      {"3\n0:1 99999999999:2 \n",
       "model.txt: weight index 99999999999 is not below the dimension 3"},
      {"3\n0:abc \n", "model.txt: cannot read the value of weight 0"},
      {"3\n0:", "model.txt: cannot read the value of weight 0"},
      {"3\n0:1 1:nan \n", "model.txt: weight 1 is not a finite number"},
      {"3\n2:-inf \n", "model.txt: weight 2 is not a finite number"},
      {"3\n0:+infinity \n", "model.txt: weight 0 is not a finite number"},
      {"4294967296\n", "model.txt: dimension 4294967296 is too large"},
      // Any token that is not index:value, wherever it stands on the weight line and whatever
      // follows it.
      {"9\n3:5 x:1 4:7 \n", "model.txt: weight token \"x:1\" is not index:value"},
      {"9\nx:1 3:5 \n", "model.txt: weight token \"x:1\" is not index:value"},
      {"9\n3:5 end \n", "model.txt: weight token \"end\" is not index:value"},
      {"9\n3:5 bias: 1\n", "model.txt: weight token \"bias:\" is not index:value"},
      {"9\n3:5 :1\n", "model.txt: weight token \":1\" is not index:value"},
      {"9\n3:5 -4:1\n", "model.txt: weight token \"-4:1\" is not index:value"},
      {"9\n3:5 +4:1\n", "model.txt: weight token \"+4:1\" is not index:value"},
      {"9\n3 :5\n", "model.txt: weight token \"3\" is not index:value"},
      {"9\n3=5\n", "model.txt: weight token \"3=5\" is not index:value"},
      {"9\n3:5\n4:1 x\x1b[2J\n", "model.txt: weight token \"x\\x1b[2J\" is not index:value"},
      {"9\n3:5 4:1:2\n", "model.txt: cannot read the value of weight 4"},
      {"9\n3:5 4:1x\n", "model.txt: cannot read the value of weight 4"},
      {"9\n3:+-0.7\n", "model.txt: cannot read the value of weight 3"},
      {"9\n3:++1\n", "model.txt: cannot read the value of weight 3"},
      // Indices strictly ascending, so that every weight is given once.
      {"9\n3:5 4:7 2:1 \n", "model.txt: weight token \"2:1\" is not above the index before it, 4"},
      {"9\n3:5 3:7 \n", "model.txt: weight token \"3:7\" is not above the index before it, 3"},
      {"9\n3:5\n0:7 \n", "model.txt: weight token \"0:7\" is not above the index before it, 3"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::unique_ptr<WeightVector> untouched;
    const Status status = WeightVector::read(in, "model.txt", &untouched);
    EXPECT_EQ(status.message(), c.message) << c.text;
    // A failed read must leave the caller's pointer as it was, even when valid entries came before
    // the bad one.
    EXPECT_EQ(untouched, nullptr);
  }
}

}  // namespace

// A model file may declare any dimension up to 2^31 - 1; the weights it does not list must cost no
// memory, or a twenty-byte file could make a scorer take gigabytes. (Under AddressSanitizer the
// shadow of the array still costs an eighth of its size, so the memory is not measured there.)
TEST(WeightVectorTest, AHugeDeclaredDimensionCostsOnlyTheWeightsWritten) {
  // ru_maxrss is the peak resident size of the process and never falls, so the difference shows
  // only growth beyond the highest point reached before the read.
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  std::istringstream text("268435456\n7:0.5 268435455:-2 \n");  // two gigabytes of dense weights
  std::unique_ptr<WeightVector> w;
  ASSERT_TRUE(WeightVector::read(text, "huge.model", &w).isOk());
  EXPECT_EQ(w->dimension(), 268435456u);
  // The last valid index is read back to show that the whole declared range is usable, not just
  // its start.
  EXPECT_EQ(w->weight(268435455), -2);
  EXPECT_DOUBLE_EQ(w->squaredNorm(), 4.25);
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
#ifndef __SANITIZE_ADDRESS__
  // The limit is 64 MiB, against the 2 GiB that 2^28 doubles would take if all of them were
  // resident.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kilobytes
#endif
}
