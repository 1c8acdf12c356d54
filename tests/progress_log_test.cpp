/*
 * Pins the gap rule of ProgressLog on a clock the test moves by hand, the stream that swallows
 * output, and the single value of FOREST_QUIET that asks for quiet.
 */
#include "common/progress_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using testing_support::ScopedEnvironmentVariable;

TEST(ProgressLogTest, SaysYesAtMostOncePerGap) {
  double clock = 100.0;
  std::ostringstream out;
  ProgressLog log(out, 1.0, [&] { return clock; });
  std::vector<bool> answers;
  // Construction at 100.0 opens the first gap, so 100.5 is a no. After the yes at 101.0, 101.9 is
  // only 0.9 later and a no, while 102.0 is exactly one gap later and a yes.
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

TEST(QuietRequestedTest, OnlyTheValueOneAsksForQuiet) {
  const struct {
    const char* value;
    bool quiet;
  } cases[] = {{nullptr, false}, {"1", true},    {"0", false},
               {"", false},      {"yes", false}, {"10", false}};
  for (const auto& c : cases) {
    const ScopedEnvironmentVariable variable(
        "FOREST_QUIET", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(quietRequested(), c.quiet) << (c.value ? c.value : "unset");
  }
}

}  // namespace
