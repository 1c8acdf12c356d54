/*
 * Hands numbered runs of text to an OrderedAppender out of order, from one thread and from
 * several, and checks that the stream receives them by number. A run that arrives early is held
 * until those before it are in. After a failed write the first failure stays on record and later
 * runs are refused.
 */
#include "index/ordered_appender.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace forest;

namespace {

TEST(OrderedAppenderTest, WritesTheRunsInTheirOrderWhateverOrderTheyComeIn) {
  std::ostringstream out;
  OrderedAppender appender(out, "random file r", 4);
  EXPECT_TRUE(appender.append(2, {"c", "c"}).isOk());
  EXPECT_TRUE(appender.append(1, {"b"}).isOk());
  EXPECT_EQ(out.str(), "");  // run 0 is not in yet
  // An empty run still counts as arrived. It adds no text but releases the waiting runs 1 and 2,
  // giving "b" and then "cc".
  EXPECT_TRUE(appender.append(0, {}).isOk());
  EXPECT_EQ(out.str(), "bcc");
  EXPECT_TRUE(appender.append(3, {"", "d"}).isOk());
  EXPECT_EQ(out.str(), "bccd");
  EXPECT_EQ(appender.failedRun(), -1);
}

TEST(OrderedAppenderTest, RunsHandedInByManyThreadsAtOnceComeOutInOrder) {
  constexpr int kRuns = 64;
  std::ostringstream out;
  std::string expected;
  for (int n = 0; n < kRuns; ++n) expected += std::to_string(n) + ',';
  OrderedAppender appender(out, "random file r", kRuns);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Thread t hands in the runs t, t + 4, ... from the last down.
    threads.emplace_back([&appender, t] {
      // Thread 0 goes 60, 56, ... 0 and thread 3 goes 63, 59, ... 3. Run 0 is thus the last one of
      // its thread, and runs that come before it have to wait.
      for (int n = kRuns - 4 + t; n >= 0; n -= 4)
        EXPECT_TRUE(appender.append(n, {std::to_string(n), ","}).isOk());
    });
  }
  // The stream may be read only after all threads have ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(out.str(), expected);
}

TEST(OrderedAppenderTest, AFailedWriteNamesTheFileAndTheRunAndDropsTheRunsAfterIt) {
  std::ostringstream out;
  OrderedAppender appender(out, "random file /x/random", 3);
  EXPECT_TRUE(appender.append(0, {"a"}).isOk());
  out.setstate(std::ios::badbit);
  const Status failed = appender.append(1, {"b"});
  ASSERT_FALSE(failed.isOk());
  // Only the start is compared, since the reason after the colon depends on the system.
  EXPECT_EQ(failed.message().rfind("cannot write random file /x/random: ", 0), 0u)
      << failed.message();
  EXPECT_EQ(appender.failedRun(), 1);
  EXPECT_FALSE(appender.append(2, {"c"}).isOk());
  EXPECT_EQ(appender.failure().message(), failed.message());
  EXPECT_EQ(out.str(), "a");
}

}  // namespace
