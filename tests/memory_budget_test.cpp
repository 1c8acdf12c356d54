/*
 * Checks how a memory budget is found: parsing a byte count, taking it from FOREST_MEMORY or else
 * from half of the usable memory, and bounding the usable memory by the address-space limit and by
 * cgroup limits. Parsing and cgroup lookup run over tables of cases, the latter on files written
 * to a temporary directory. The environment and the process limit are shared by the whole process,
 * so the tests that change them confine each change to a scope or restore it by hand.
 */
#include "common/memory_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

TEST(MemoryBudgetTest, AByteCountIsAWholeNumberWithAnOptionalPowerOf1024Suffix) {
  // No value means that the text must be refused. The largest count with a G is 8589934591, or
  // 2^33 - 1, which gives 2^63 - 2^30; one more gives 2^63, past the range. 18446744073709551617
  // is 2^64 + 1, which would wrap to 1 in 64-bit arithmetic, so overflow has to be noticed before
  // it happens.
  const struct {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"1", 1},
      {"4096", 4096},
      {"2K", 2048},
      {"3M", 3 << 20},
      {"5G", uint64_t(5) << 30},
      {"9223372036854775807", 9223372036854775807ULL},
      {"8589934591G", ((uint64_t(1) << 33) - 1) << 30},
      {"9223372036854775808", std::nullopt},  // beyond 2^63 - 1
      {"8589934592G", std::nullopt},          // 2^63
      {"18446744073709551617", std::nullopt},
      {"0", std::nullopt},
      {"0K", std::nullopt},
      {"", std::nullopt},
      {"K", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5G", std::nullopt},
      {"1g", std::nullopt},
      {"1KB", std::nullopt},
      {"1T", std::nullopt},
      {"1GG", std::nullopt},
  };
  for (const auto& c : cases) {
    // A value that no accepted case yields, so the check after a refusal shows that the output was
    // left untouched.
    uint64_t bytes = 7;
    const Status status = readByteCount("FOREST_MEMORY", c.text, &bytes);
    if (c.bytes) {
      EXPECT_TRUE(status.isOk()) << c.text << ": " << status.message();
      EXPECT_EQ(bytes, *c.bytes) << c.text;
    } else {
      // The message is compared whole: it starts with the variable name passed in and ends with
      // the refused text in quotes.
      EXPECT_EQ(status.message(),
                std::string("FOREST_MEMORY must be a whole number of bytes from 1 to "
                            "9223372036854775807, with an optional K, M or G suffix (powers of "
                            "1024), not \"") +
                    c.text + "\"");
      EXPECT_EQ(bytes, 7u) << c.text;
    }
  }
}

TEST(MemoryBudgetTest, TheVariableSetsTheBudgetAndUnsetItIsHalfOfTheUsableMemory) {
  uint64_t bytes = 0;
  {
    // The block ends this setting before the next one is made.
    const ScopedEnvironmentVariable unset("FOREST_MEMORY", std::nullopt);
    ASSERT_TRUE(memoryBudgetFromEnvironment(&bytes).isOk());
    // Compared with the function's own reading, because the amount depends on the machine.
    EXPECT_EQ(bytes, usableMemory() / 2);
  }
  {
    const ScopedEnvironmentVariable set("FOREST_MEMORY", "64M");
    ASSERT_TRUE(memoryBudgetFromEnvironment(&bytes).isOk());
    EXPECT_EQ(bytes, uint64_t(64) << 20);
  }
  const ScopedEnvironmentVariable bad("FOREST_MEMORY", "lots");
  const Status status = memoryBudgetFromEnvironment(&bytes);
  EXPECT_FALSE(status.isOk());
  EXPECT_NE(status.message().find("FOREST_MEMORY must be"), std::string::npos);
  // The refused text leaves the 64 MB from the block above in place.
  EXPECT_EQ(bytes, uint64_t(64) << 20);
}

TEST(MemoryBudgetTest, TheAddressSpaceLimitBoundsTheUsableMemory) {
  // AddressSanitizer maps more than such a limit leaves.
  if (!addressSpaceLimitApplies()) GTEST_SKIP() << "not under AddressSanitizer";
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  // Read before the limit is lowered, as the other operand of the minimum below.
  const uint64_t unlimited = usableMemory();
  // Above what this process maps, so that nothing fails while it holds, and below the memory of
  // most machines.
  const rlim_t limit = rlim_t(1) << 30;
  // A soft limit cannot exceed the hard one, so setrlimit would refuse the value.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) GTEST_SKIP();
  rlimit lowered = saved;
  // Only the soft limit changes. An unprivileged process could not raise a lowered hard limit
  // again, and the restore below would fail.
  lowered.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
  // Kept in a variable so that the old limit is back before an expectation runs and perhaps
  // allocates a message.
  const uint64_t limited = usableMemory();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(limited, std::min<uint64_t>(unlimited, limit));
}

// A hierarchy of cgroup directories written under a temporary directory, with the mountinfo
// lines that mount it there.
TEST(MemoryBudgetTest, TheCgroupLimitIsTheSmallestOfTheProcessCgroupAndTheCgroupsAboveIt) {
  TempDir dir;
  // Writes one cgroup's limit file. The version follows from the path: a prefix of v2 selects
  // memory.max, anything else the v1 file name.
  const auto limit = [&](const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(dir.file(relative));
    writeFile(dir.file(relative) + "/" +
                  (relative.rfind("v2", 0) == 0 ? "memory.max" : "memory.limit_in_bytes"),
              text + "\n");
  };
  // Two opposite chains: b has no limit below a parent with 1 GB, while d has 2 GB below a parent
  // without one. Reading only the cgroup itself, or only its parent, would get one of them wrong.
  limit("v2/a", "1073741824");
  limit("v2/a/b", "max");
  limit("v2/c", "max");
  limit("v2/c/d", "2147483648");
  limit("v1/x", "9223372036854771712");  // v1 without a limit
  limit("v1/y", "536870912");
  limit("v1 space", "268435456");  // a mount point with a blank, as mountinfo escapes it
  limit("v1/e/f", "not a number");

  const std::string v2 = "46 36 0:42 / " + dir.file("v2") + " rw,relatime - cgroup2 cgroup2 rw\n";
  const std::string v1 =
      "40 36 0:36 / " + dir.file("v1") + " rw,relatime shared:9 - cgroup cgroup rw,cpu,memory\n";
  // Mounted over the same directory, where y does have a memory limit file: it must be ignored
  // because this hierarchy does not list the memory controller.
  const std::string cpuOnly = "37 36 0:33 / " + dir.file("v1") + " rw - cgroup cgroup rw,cpu\n";
  // A container's view: the mount point stands for the cgroup /docker/y of the hierarchy.
  const std::string container =
      "40 36 0:36 /docker/y " + dir.file("v1") + "/y rw - cgroup cgroup rw,memory\n";
  // The text holds a backslash and 040, the octal code of a blank, while the directory has a real
  // blank, so the file is found only once the escape is decoded.
  const std::string escaped =
      "40 36 0:36 / " + dir.file("v1\\040space") + " rw - cgroup cgroup rw,memory\n";
  // In the cgroup list, a line starting with 0:: gives the v2 path, the others name their v1
  // controllers. For the container, /docker/y less the mounted root /docker/y leaves the mount
  // point itself, whose file says 536870912.
  const struct {
    const char* name;
    std::string mountInfo;
    std::string cgroups;
    std::optional<uint64_t> limit;
  } cases[] = {
      {"v2, the parent's limit", v2, "0::/a/b\n", 1073741824},
      {"v2, the cgroup's own limit", v2, "0::/c/d\n", 2147483648},
      {"v2, the root has no file", v2, "0::/\n", std::nullopt},
      {"v2, a cgroup above the mount point", v2, "0::/../..\n", std::nullopt},
      {"v1 beside v2", v1 + v2, "4:cpu,memory:/y\n0::/c\n", 536870912},
      {"v1 without a limit", v1, "4:cpu,memory:/x\n", 9223372036854771712ULL},
      {"v1 not controlling memory", cpuOnly, "4:cpu:/y\n", std::nullopt},
      {"v1 seen from a container", container, "4:memory:/docker/y\n", 536870912},
      {"an escaped mount point", escaped, "4:memory:/\n", 268435456},
      {"a file that is no number", v1, "4:cpu,memory:/e/f\n", std::nullopt},
      {"no cgroup hierarchy", "", "0::/a/b\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cgroupMemoryLimit(c.mountInfo, c.cgroups), c.limit) << c.name;
  }
}

// Bytes and KB are written whole, larger units with one decimal, in steps of 1024.
TEST(MemoryBudgetTest, ByteCountsAreWrittenForAPerson) {
  EXPECT_EQ(formatByteCount(512), "512 B");
  EXPECT_EQ(formatByteCount(2048), "2 KB");
  EXPECT_EQ(formatByteCount(uint64_t(12) << 20), "12.0 MB");
  EXPECT_EQ(formatByteCount((uint64_t(39) << 30) / 10), "3.9 GB");
  EXPECT_EQ(formatByteCount(uint64_t(3) << 40), "3.0 TB");
}

}  // namespace
