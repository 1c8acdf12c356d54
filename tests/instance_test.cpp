#include "common/instance.h"

#include <gtest/gtest.h>

#include <sstream>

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
  ASSERT_EQ(bytes.size(), 8u + 4u + 24u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x2a\0\0\0\xff\xff\xff\xff", 8));

  std::istringstream in(bytes);
  Instance back;
  back.features->push_back(1, 1);
  ASSERT_TRUE(in >> back);
  EXPECT_EQ(back.instanceId, 42);
  EXPECT_EQ(back.label, -1);
  ASSERT_EQ(back.features->size(), 2u);
  EXPECT_EQ(back.features->pairs()[1].index, 7u);
  EXPECT_EQ(back.features->snorm(), 4.25);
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
  EXPECT_FALSE(io >> a);
}

}  // namespace
