#include "common/thread_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets FOREST_THREADS (or unsets it, for nullopt) for the life of the object.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(std::optional<std::string> value) {
    if (const char* old = std::getenv("FOREST_THREADS")) saved_ = old;
    if (value) {
      setenv("FOREST_THREADS", value->c_str(), 1);
    } else {
      unsetenv("FOREST_THREADS");
    }
  }
  ~ThreadsVariable() {
    if (saved_) {
      setenv("FOREST_THREADS", saved_->c_str(), 1);
    } else {
      unsetenv("FOREST_THREADS");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ThreadCountTest, UnsetMeansTheProcessorsThisProcessMayUse) {
  ThreadsVariable unset(std::nullopt);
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
    ThreadsVariable set(std::string(c.value));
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
