#include "index/instance_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

TEST(CountInstancesTest, CountsTheLinesThatAreInstances) {
  const struct {
    std::string text;
    long long instances;
  } cases[] = {
      {"", 0},
      {"1 1:1\n", 1},
      {"1 1:1", 1},                        // no line end after the last line
      {"# header\n1 1:1\n#c\n-1 2:1\n", 2},  // comment lines are no instances
      {"\n\n", 2},                         // an empty line is an instance
      {"1 1:1 # note\r\n-1\r\n", 2},
      {std::string(3 << 20, 'x') + "\n1\n", 2},  // a line longer than the reading buffer
  };
  TempDir dir;
  for (const auto& c : cases) {
    writeFile(dir.file("data"), c.text);
    EXPECT_EQ(countInstances(dir.file("data")), c.instances) << c.text.substr(0, 40);
  }
}

TEST(CountInstancesTest, UnknownForWhatCannotBeCountedAhead) {
  TempDir dir;
  writeFile(dir.file("data.gz"), std::string("\x1f\x8b\x08\x00", 4) + "compressed\n");
  EXPECT_EQ(countInstances(dir.file("data.gz")), -1);
  EXPECT_EQ(countInstances(dir.path().string()), -1);  // a directory
  EXPECT_EQ(countInstances(dir.file("missing")), -1);
}

}  // namespace
