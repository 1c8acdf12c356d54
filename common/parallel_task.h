#pragma once

#include <future>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

namespace forest {

// Starts work on a thread of its own when *parallel is set. When no thread can be started (under a
// tight address-space limit a thread's stack may not fit), clears *parallel and defers work to
// whoever asks for its result, on that thread. Work whose result does not depend on the thread it
// runs on thus gives the same result either way.
template <typename Work>
std::future<std::invoke_result_t<std::decay_t<Work>&>> startTask(Work&& work, bool* parallel) {
  // Shared, because a thread that cannot be started takes its copy of the callable down with it:
  // the work itself must survive for the deferred run.
  auto shared = std::make_shared<std::decay_t<Work>>(std::forward<Work>(work));
  const auto run = [shared] { return (*shared)(); };
  if (*parallel) {
    try {
      return std::async(std::launch::async, run);
    } catch (const std::system_error&) {
      *parallel = false;
    }
  }
  return std::async(std::launch::deferred, run);
}

}  // namespace forest
