#include "common/settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/quoted_input.h"

namespace forest {

namespace {

constexpr char kLineLimitVariable[] = "FOREST_LINE_LIMIT";

// The line limit of text, FOREST_LINE_LIMIT's value (null: unset, the default); an error for a
// value that is not a whole number of at least 1.
LineLimit readLineLimit(const char* text) {
  LineLimit limit;
  if (text == nullptr) return limit;
  const char* end = text + std::strlen(text);
  unsigned long long value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < 1 ||
      value > std::numeric_limits<std::size_t>::max() / 4) {
    limit.error =
        Status::error(std::string(kLineLimitVariable) +
                      " must be a whole number of bytes of at least 1, not " + quoteInput(text));
    return limit;
  }
  limit.bytes = static_cast<std::size_t>(value);
  return limit;
}

}  // namespace

Settings settingsFromEnvironment() {
  Settings settings;
  settings.lineLimit = readLineLimit(std::getenv(kLineLimitVariable));
  const char* quiet = std::getenv("FOREST_QUIET");
  settings.quiet = quiet != nullptr && std::strcmp(quiet, "1") == 0;
  settings.threads = readThreadSetting(std::getenv("FOREST_THREADS"));
  return settings;
}

}  // namespace forest
