/*
 * Checks the rule that ends the outer training loop, first directly and then through the training
 * program. The direct test feeds a watch one selection of outliers and its objective at a time and
 * compares the reason it returns, where an empty string means that the loop goes on. The
 * end-to-end test takes the iteration count from a run that ended by itself and uses it to cap a
 * second run, which must write the same model.
 */
#include "train/outer_loop_watch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

TEST(OuterLoopWatchTest, EndsAtAFixedPointACycleOrAnObjectiveThatNoLongerDecreases) {
  std::vector<std::unique_ptr<Instance>> owned;
  // The selections hold plain pointers, while owned keeps the instances alive for the whole test.
  std::vector<Instance*> x;
  for (int i = 0; i < 12; ++i) {
    owned.push_back(std::make_unique<Instance>(i, 1, nullptr));
    x.push_back(owned.back().get());
  }
  using Set = std::vector<Instance*>;
  struct Selection {
    Set outliers;
    double objective;
    std::string reason;  // what observe says
  };
  // The set cases let the objective fall throughout, so only the repeated set can end them.
  // Counting selections from 0, x[0] returns at 9, nine after its first use, and passes as new;
  // x[2] returns at 10, eight after its use at 2, and is recognised. So eight selections are
  // remembered. In the last case 9.75 is below the first objective, 10, but above the preceding
  // 9.5, which is the one that counts.
  const struct {
    const char* name;
    std::vector<Selection> selections;
  } cases[] = {
      {"the same set again",
       {{{x[0], x[1]}, 10, ""},
        {{x[0], x[2]}, 9, ""},
        {{x[0], x[2]},
         8,
         "the outliers are those of the last "
         "iteration"}}},
      {"no outlier twice", {{{}, 10, ""}, {{}, 9, "the outliers are those of the last iteration"}}},
      {"a set of two iterations before, as counts alternate",
       {{{x[0]}, 10, ""},
        {{x[0], x[1]}, 9, ""},
        {{x[0]}, 8, "the outliers are those of 2 iterations before"}}},
      {"a set beyond the remembered ones is new",
       {{{x[0]}, 20, ""},
        {{x[1]}, 19, ""},
        {{x[2]}, 18, ""},
        {{x[3]}, 17, ""},
        {{x[4]}, 16, ""},
        {{x[5]}, 15, ""},
        {{x[6]}, 14, ""},
        {{x[7]}, 13, ""},
        {{x[8]}, 12, ""},
        {{x[0]}, 11, ""},
        {{x[2]}, 10, "the outliers are those of 8 iterations before"}}},
      {"the same members in another order are another selection",
       {{{x[0], x[1]}, 10, ""}, {{x[1], x[0]}, 9, ""}}},
      {"an objective that stays",
       {{{x[0]}, 10, ""}, {{x[1]}, 10, "the objective no longer decreases (10 after 10)"}}},
      {"an objective that grows",
       {{{x[0]}, 10, ""},
        {{x[1]}, 9.5, ""},
        {{x[2]},
         9.75,
         "the objective no longer decreases (9.75 after "
         "9.5)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A watch carries its history from call to call, so each case needs a fresh one and must
    // present its selections in order.
    OuterLoopWatch watch;
    for (std::size_t k = 0; k < c.selections.size(); ++k) {
      const Selection& s = c.selections[k];
      EXPECT_EQ(watch.observe(s.outliers, s.objective), s.reason) << "selection " << k;
    }
  }
}

// -s 1 on the manpages set ends at the relaxation's fixed point, long before -I, saying why on
// standard error (not under -q), with the model of a run that -I stops at the same iteration.
TEST(OuterLoopWatchTest, TrainingEndsAtTheFixedPointWithTheModelOfARunStoppedThere) {
  TempDir dir;
  // The same seed holds for every run below; the models are compared byte for byte, so the runs
  // must not differ in their random choices.
  const ScopedEnvironmentVariable seed("FOREST_SEED", std::string("1"));
  const std::string fit = programPath("forestFit");
  const std::string data = dataPath("manpages.train");
  for (const char* solver : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("-S ") + solver);
    const std::string model = dir.file(std::string("fixed.") + solver);
    const RunResult fixed = run(fit, {"-s", "1", "-S", solver, "-l", "3", data, model});
    ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
    // The count is read from the output rather than fixed here, since it may differ between
    // solvers. It serves both the expected message and the cap of the second run.
    const int iterations = static_cast<int>(valueAfter(fixed.out, "iter"));
    EXPECT_GT(iterations, 0);
    EXPECT_LT(iterations, 20);
    EXPECT_NE(fixed.err.find("outer loop ended after " + std::to_string(iterations) +
                             " iterations: the outliers are those of the last iteration\n"),
              std::string::npos)
        << fixed.err;

    const std::string capped = dir.file(std::string("capped.") + solver);
    const RunResult stopped = run(
        fit, {"-s", "1", "-S", solver, "-l", "3", "-I", std::to_string(iterations), data, capped});
    ASSERT_EQ(stopped.exitCode, 0) << stopped.err;
    // Equal files show that stopping at the fixed point neither drops the last iteration's result
    // nor adds further training.
    EXPECT_EQ(readFile(capped), readFile(model));

    const RunResult quiet =
        run(fit, {"-s", "1", "-S", solver, "-l", "3", "-q", "1", data, dir.file("quiet")});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("outer loop ended"), std::string::npos) << quiet.err;
  }
}

}  // namespace
