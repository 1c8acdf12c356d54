/*
 * Checks how settingsFromEnvironment turns three environment variables into settings: the defaults
 * when they are unset, the one value that asks for quiet, and unusable numbers kept as errors.
 * Each case holds an Environment while the settings are read. Its end puts the earlier values
 * back, so neither the other cases nor the environment the tests were started in affect the
 * result.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using testing_support::ScopedEnvironmentVariable;

// Sets the three variables for its lifetime; null leaves one unset.
struct Environment {
  Environment(const char* lineLimit, const char* quiet, const char* threads)
      : lineLimit_("FOREST_LINE_LIMIT", valueOf(lineLimit)),
        quiet_("FOREST_QUIET", valueOf(quiet)),
        threads_("FOREST_THREADS", valueOf(threads)) {}
  // Null has to become nullopt here, since a std::string must not be built from a null pointer.
  static std::optional<std::string> valueOf(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
  }
  ScopedEnvironmentVariable lineLimit_, quiet_, threads_;
};

TEST(SettingsTest, UnsetVariablesGiveTheDefaults) {
  const Environment unset(nullptr, nullptr, nullptr);
  const Settings settings = settingsFromEnvironment();
  EXPECT_TRUE(settings.lineLimit.error.isOk());
  EXPECT_EQ(settings.lineLimit.bytes, kDefaultMaxLineBytes);
  EXPECT_FALSE(settings.quiet);
  EXPECT_TRUE(settings.threads.error.isOk());
  EXPECT_EQ(settings.threads.wanted, availableProcessors());
}

TEST(SettingsTest, OnlyTheValueOneAsksForQuiet) {
  // The value "10" shows that the whole text counts and not just its first character.
  const struct {
    const char* value;
    bool quiet;
  } cases[] = {{"1", true}, {"0", false}, {"", false}, {"yes", false}, {"10", false}};
  for (const auto& c : cases) {
    const Environment environment(nullptr, c.value, nullptr);
    EXPECT_EQ(settingsFromEnvironment().quiet, c.quiet) << c.value;
  }
}

// A bad value is no failure of the reading: it is kept as the error of the step that uses it,
// and the other settings are read all the same.
TEST(SettingsTest, ABadValueIsKeptAsTheErrorOfItsSetting) {
  {
    const Environment good("10", "1", "3");
    const Settings settings = settingsFromEnvironment();
    EXPECT_TRUE(settings.lineLimit.error.isOk());
    EXPECT_EQ(settings.lineLimit.bytes, 10u);
    // The wanted number is capped at maximumThreads(), so the expectation also holds where that is
    // below 3.
    EXPECT_EQ(settings.threads.wanted, std::min(3, maximumThreads()));
  }
  // The values cover zero, a sign, words, a number with text after it and one too large for 64
  // bits. The same value goes to both numeric settings, while quiet stays "1" to show that it is
  // still read between them.
  for (const char* value : {"", "0", "-1", "ten", "10k", "99999999999999999999999"}) {
    const Environment bad(value, "1", value);
    const Settings settings = settingsFromEnvironment();
    EXPECT_EQ(
        settings.lineLimit.error.message(),
        std::string("FOREST_LINE_LIMIT must be a whole number of bytes of at least 1, not \"") +
            value + "\"");
    EXPECT_EQ(settings.threads.error.message(),
              std::string("FOREST_THREADS must be a whole number from 1 to 2147483647, not \"") +
                  value + "\"");
    EXPECT_TRUE(settings.quiet) << value;
  }
}

}  // namespace
