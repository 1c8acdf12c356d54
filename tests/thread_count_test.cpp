#include "common/thread_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using testing_support::ScopedEnvironmentVariable;

TEST(ThreadCountTest, UnsetMeansTheProcessorsThisProcessMayUse) {
  const ScopedEnvironmentVariable unset("FOREST_THREADS", std::nullopt);
  int count = 0;
  ASSERT_TRUE(threadCountFromEnvironment(&count).isOk());
  EXPECT_EQ(count, availableProcessors());
  EXPECT_GE(count, 1);
}

TEST(ThreadCountTest, TheVariableSetsTheCountAndABadValueIsAnError) {
  const struct {
    const char* value;
    std::optional<int> count;
  } cases[] = {{"1", 1},
               {"4", 4},
               {"64", 64},
               {"0", std::nullopt},
               {"-2", std::nullopt},
               {"two", std::nullopt},
               {"4 ", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    const ScopedEnvironmentVariable set("FOREST_THREADS", std::string(c.value));
    int count = -7;
    const Status status = threadCountFromEnvironment(&count);
    if (c.count) {
      EXPECT_TRUE(status.isOk()) << c.value;
      EXPECT_EQ(count, *c.count) << c.value;
    } else {
      EXPECT_FALSE(status.isOk()) << c.value;
      EXPECT_EQ(status.message(), std::string("FOREST_THREADS must be a whole number from 1 to "
                                              "2147483647, not \"") +
                                      c.value + "\"");
      EXPECT_EQ(count, -7) << c.value;
    }
  }
}

}  // namespace
