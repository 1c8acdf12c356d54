#include "common/file_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

TEST(FileUtilTest, JoinPath) {
  EXPECT_EQ(joinPath("dir", "name"), "dir/name");
  EXPECT_EQ(joinPath("dir/", "name"), "dir/name");
  EXPECT_EQ(joinPath("", "name"), "name");
  EXPECT_EQ(joinPath("/", "name"), "/name");
}

std::size_t entries(const std::filesystem::path& dir) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(FileUtilTest, WritesWholeFilesOnly) {
  TempDir dir;
  const std::string path = dir.file("model");
  ASSERT_TRUE(writeFileAtomically(path, [](std::ostream& os) { return bool(os << "first\n"); }).isOk());
  EXPECT_EQ(readFile(path), "first\n");

  // A writer that gives up leaves the earlier file and no temporary behind.
  const Status failed = writeFileAtomically(path, [](std::ostream& os) {
    os << "half";
    return false;
  });
  EXPECT_EQ(failed.message(), "cannot write " + path);
  EXPECT_EQ(readFile(path), "first\n");
  EXPECT_EQ(entries(dir.path()), 1u);

  ASSERT_TRUE(writeFileAtomically(path, [](std::ostream& os) { return bool(os << "second"); }).isOk());
  EXPECT_EQ(readFile(path), "second");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// The temporary file goes to the given directory, never next to path, even while it is written.
TEST(FileUtilTest, TemporaryFileInAGivenDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("private"));
  const std::string path = dir.file("out");
  ASSERT_TRUE(writeFileAtomically(
                  path,
                  [&](std::ostream& os) {
                    EXPECT_EQ(entries(dir.path()), 1u);
                    EXPECT_EQ(entries(dir.file("private")), 1u);
                    return bool(os << "whole");
                  },
                  dir.file("private"))
                  .isOk());
  EXPECT_EQ(readFile(path), "whole");
  EXPECT_EQ(entries(dir.file("private")), 0u);
}

TEST(FileUtilTest, ReportsUncreatableFiles) {
  TempDir dir;
  const std::string path = joinPath(dir.file("missing"), "model");
  const Status status = writeFileAtomically(path, [](std::ostream& os) { return true; });
  EXPECT_EQ(status.message(), "cannot create " + path + ": No such file or directory");
  writeFile(dir.file("plain"), "x");
  EXPECT_FALSE(writeFileAtomically(dir.file("plain/model"), [](std::ostream&) { return true; }).isOk());
}

}  // namespace
