/*
 * Checks the binary form of instances at two levels. Single records go through string streams,
 * where sizes, leading bytes and cut-off input are compared with hand-counted values, both for the
 * type that carries an identifier and for the one that does not. Whole files go through a fixture
 * that writes records to a temporary directory, reads them back under given bounds and compares
 * the exact message of each failure. The fixture keeps one instance at the front of the output
 * across reads, to show that reading appends and that a failed read adds nothing.
 */
#include "common/instance.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

TEST(InstanceTest, BinaryRecordRoundTrips) {
  Instance x;
  x.instanceId = 42;
  x.label = -1;
  x.features->push_back(3, 0.5);
  x.features->push_back(7, -2);
  std::ostringstream out;
  out << x;
  const std::string bytes = out.str();
  // Identifier and label take 8 bytes, the number of features 4, and each feature 12: a 4-byte
  // index and an 8-byte value.
  ASSERT_EQ(bytes.size(), 8u + 4u + 24u);
  // 42 comes first with its low byte leading, then -1 as four 0xff bytes. The explicit length
  // keeps the zero bytes in the string.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x2a\0\0\0\xff\xff\xff\xff", 8));

  std::istringstream in(bytes);
  Instance back;
  // A feature present beforehand shows that reading replaces the features: appending would give
  // three, not two.
  back.features->push_back(1, 1);
  ASSERT_TRUE(in >> back);
  EXPECT_EQ(back.instanceId, 42);
  EXPECT_EQ(back.label, -1);
  ASSERT_EQ(back.features->size(), 2u);
  EXPECT_EQ(back.features->pairs()[1].index, 7u);
  EXPECT_EQ(back.features->squaredNorm(), 4.25);
}

TEST(InstanceTest, EmptyInstanceTakesTwelveBytes) {
  Instance x;
  std::ostringstream out;
  out << x;
  EXPECT_EQ(out.str().size(), 12u);
}

TEST(InstanceTest, TruncatedRecordsSetFailbit) {
  Instance x(5, 1, std::make_unique<simple_sparse_vector>());
  x.features->push_back(1, 1);
  std::ostringstream out;
  out << x;
  const std::string bytes = out.str();
  // The cuts fall inside the identifier, the label, the feature count and, at 23 of 24 bytes, the
  // last value.
  for (std::size_t cut : {std::size_t(3), std::size_t(7), std::size_t(10), bytes.size() - 1}) {
    std::istringstream in(bytes.substr(0, cut));
    Instance back;
    EXPECT_FALSE(in >> back) << cut;
  }
}

TEST(InstanceTest, ShufflerRecordHasNoIdentifier) {
  instance x;
  x.label = 3;
  x.features.push_back(2, 1.5);
  std::stringstream io;
  io << x << x;
  EXPECT_EQ(io.str().size(), 2u * (4u + 4u + 12u));
  instance a, b;
  ASSERT_TRUE(io >> a >> b);
  EXPECT_EQ(b.label, 3);
  EXPECT_EQ(b.features.pairs()[0].value, 1.5);
  // Both records are used up, so a third read fails at the end of the stream.
  EXPECT_FALSE(io >> a);
}

// Writes instances (id, label, one feature (id, 1)) as a file of records.
void writeRecordFile(const std::string& path,
                     const std::vector<std::pair<int, int>>& idsAndLabels) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [id, label] : idsAndLabels) {
    Instance x(id, label, std::make_unique<simple_sparse_vector>());
    // The id doubles as the feature index, so ids must not be negative and must stay below 10 to
    // fit the bounds the fixture reads with.
    x.features->push_back(static_cast<uint32_t>(id), 1.0);
    out << x;
  }
}

class RecordFileTest : public ::testing::Test {
 protected:
  ~RecordFileTest() override {
    for (Instance* x : out_) delete x;
  }
  // Reads path with the bounds of an index of 10 instances and 10 features; out holds one
  // instance beforehand, which must stay whatever happens.
  Status read(const std::string& path, int limit, std::optional<int> label = std::nullopt,
              int instances = 10) {
    // Frees what the previous call read before the pointers are dropped; slot 0 is kept, and made
    // on the first call.
    for (std::size_t i = 1; i < out_.size(); ++i) delete out_[i];
    if (out_.empty()) out_.push_back(new Instance());
    out_.resize(1);
    return readRecordFile(path, "random file", {instances, 10, label}, limit, &out_);
  }
  std::vector<int> ids() const {
    std::vector<int> read;
    for (std::size_t i = 1; i < out_.size(); ++i) read.push_back(out_[i]->instanceId);
    return read;
  }

  testing_support::TempDir dir_;
  std::deque<Instance*> out_;
};

TEST_F(RecordFileTest, ReadsTheFirstLimitRecordsOrAllEachChecked) {
  const std::string path = dir_.file("random");
  writeRecordFile(path, {{3, 1}, {5, 1}, {7, -1}});
  ASSERT_TRUE(read(path, 2).isOk());
  EXPECT_EQ(ids(), (std::vector<int>{3, 5}));
  ASSERT_TRUE(read(path, -1).isOk());
  EXPECT_EQ(ids(), (std::vector<int>{3, 5, 7}));
  // A limit above the three records present is no error.
  ASSERT_TRUE(read(path, 9).isOk());
  EXPECT_EQ(ids(), (std::vector<int>{3, 5, 7}));

  // Records are numbered from 1, and the two good ones before the bad one do not stay in the
  // output.
  EXPECT_EQ(read(path, -1, 1).message(), "corrupt random file " + path + ": record 3 has label -1");
  EXPECT_EQ(out_.size(), 1u);
  // A file cannot hold more records than the index has instances, whatever they are.
  writeRecordFile(path, {{0, 1}, {1, 1}, {0, 1}});
  // With a bound of 2 instances, ids 0, 1, 0 are each in range, so only the number of records
  // gives the file away.
  EXPECT_EQ(
      read(path, -1, std::nullopt, 2).message(),
      "corrupt random file " + path + ": record 3: more records than the index has instances");
  EXPECT_EQ(out_.size(), 1u);
}

TEST_F(RecordFileTest, OnlyARegularFileWithRecordsIsRead) {
  const std::string path = dir_.file("random");
  writeRecordFile(path, {{3, 1}, {5, 1}});
  // Leaves 47 of 48 bytes: the first record stays whole and the second lacks its last byte, hence
  // "record 2" below.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
  std::filesystem::create_directory(dir_.file("directory"));
  testing_support::writeFile(dir_.file("empty"), "");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {path, "truncated or corrupt random file " + path + ": record 2"},
      {dir_.file("empty"), "random file " + dir_.file("empty") + " holds no instance"},
      {dir_.file("directory"), "random file " + dir_.file("directory") + " is a directory"},
      {dir_.file("missing"),
       "cannot open random file " + dir_.file("missing") + ": No such file or directory"},
      // Endless: a reader without bound would fill memory with empty records.
      {"/dev/zero", "random file /dev/zero is not a regular file"},
      // Opens as a regular file, but reading its first page fails with EIO.
      {"/proc/self/mem", "cannot read random file /proc/self/mem: Input/output error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.path, -1).message(), c.message);
    EXPECT_EQ(out_.size(), 1u) << c.path;
  }
}

}  // namespace
