/*
 * Tests the pacing of progress messages with a clock set by hand, so no test has to wait, and the
 * stream that drops its output.
 */
#include "common/progress_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

// The gap counts from construction at 100, then from the last yes: 101.0 is due, 101.9 is not,
// 102.0 is.
TEST(ProgressLogTest, SaysYesAtMostOncePerGap) {
  double clock = 100.0;
  std::ostringstream out;
  ProgressLog log(out, 1.0, [&] { return clock; });
  std::vector<bool> answers;
  for (double t : {100.0, 100.5, 101.0, 101.2, 101.9, 102.0, 105.0}) {
    clock = t;
    answers.push_back(log.due());
  }
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true, false, false, true, true}));
  EXPECT_DOUBLE_EQ(log.elapsedSeconds(), 5.0);
  EXPECT_EQ(&log.stream(), &out);
}

TEST(DiscardingStreamTest, SwallowsEverythingAndStaysGood) {
  DiscardingStream quiet;
  quiet << "progress " << 12 << '\n' << std::flush;
  EXPECT_TRUE(quiet.good());
}

}  // namespace
