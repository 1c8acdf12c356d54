/*
 * Tests writing and reading the feature map file of an index directory: a count followed by that
 * many feature indices, all little-endian 32-bit words. A round trip pins down the bytes, and
 * damaged files must give a precise message. The reader's boolean argument decides whether the
 * largest index must also match the feature count.
 */
#include "index/feature_map_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

// The little-endian words as file bytes.
std::string words(const std::vector<uint32_t>& values) {
  std::string bytes(4 * values.size(), '\0');
  for (std::size_t i = 0; i < values.size(); ++i) storeUint32(&bytes[4 * i], values[i]);
  return bytes;
}

TEST(FeatureMapFileTest, ReadsWhatItWrites) {
  TempDir dir;
  const std::vector<uint32_t> indices = {4, 9, 2147483645};
  ASSERT_TRUE(writeFeatureMapFile(dir.path().string(), indices).isOk());
  // The count 3 comes first, so three indices take 16 bytes.
  EXPECT_EQ(readFile(dir.file("feature_map")), words({3, 4, 9, 2147483645}));
  std::vector<uint32_t> read;
  ASSERT_TRUE(readFeatureMapFile(dir.path().string(), 2147483646, true, &read).isOk());
  EXPECT_EQ(read, indices);
}

TEST(FeatureMapFileTest, CorruptFilesAreRefusedNamingThem) {
  // A file of n indices must hold exactly 4 * (n + 1) bytes: 12 bytes are too few for a count of
  // 3, and 13 too many for a count of 2. Positions in the messages start at 1.
  const struct {
    std::string bytes;
    int featureCount;
    std::string message;  // after the path of the file
  } cases[] = {
      {"", 10, ": it holds no count"},
      {words({3, 1, 2}), 10, ": it counts 3 indices in 12 bytes"},
      {words({2147483647}), 10, ": it counts 2147483647 indices in 4 bytes"},
      {words({2, 1, 2}) + "x", 10, ": it counts 2 indices in 13 bytes"},
      {words({3, 1, 5, 5}), 10,
       ": index 3 is 5; the indices must ascend strictly below the feature count 10"},
      {words({2, 1, 10}), 10,
       ": index 2 is 10; the indices must ascend strictly below the feature count 10"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("feature_map"), c.bytes);
    // A value no case contains, to show that a refused file leaves the caller's vector untouched.
    std::vector<uint32_t> read = {7};
    const Status status = readFeatureMapFile(dir.path().string(), c.featureCount, true, &read);
    EXPECT_NE(status.message().find(dir.file("feature_map") + c.message), std::string::npos)
        << status.message();
    EXPECT_EQ(read, std::vector<uint32_t>{7});
  }
}

TEST(FeatureMapFileTest, TheLargestIndexMustBeTheIndexsFeatureCountLessOne) {
  TempDir dir;
  writeFile(dir.file("feature_map"), words({2, 1, 5}));
  std::vector<uint32_t> read;
  // With 9 features the largest index would have to be 8.
  EXPECT_EQ(readFeatureMapFile(dir.path().string(), 9, true, &read).message(),
            "corrupt index " + dir.path().string() +
                ": the largest index of its feature map is 5, but its metadata counts 9 features");
  // A range of trees has only the indices of its own trees.
  EXPECT_TRUE(readFeatureMapFile(dir.path().string(), 9, false, &read).isOk());
}

}  // namespace
