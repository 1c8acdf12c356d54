#include "common/thread_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace forest;

namespace {

TEST(ThreadTeamTest, EveryStepRunsEachItemOnceWhateverTheTeamAndTheRunLength) {
  for (int threads : {1, 2, 4, 15}) {
    SCOPED_TRACE(threads);
    withThreadTeam(threads, [&](ThreadTeam& team) {
      EXPECT_LE(team.size(), threads);
      // Many steps in a row, as a solver takes them: a thread that wakes late must not run an item
      // of a later step, nor one twice.
      for (int step = 0; step < 300; ++step) {
        const std::size_t count = static_cast<std::size_t>(step * 37 % 1000);
        const std::size_t runLength = 1 + static_cast<std::size_t>(step % 7) * 16;
        std::vector<std::atomic<int>> ran(count);
        team.forEachRun(count, runLength, [&](std::size_t begin, std::size_t end) {
          ASSERT_LT(begin, end);
          ASSERT_LE(end - begin, runLength);
          for (std::size_t i = begin; i < end; ++i) ran[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(ran[i].load(), 1) << step << " " << i;
      }
    });
  }
}

TEST(ThreadTeamTest, TheOtherThreadsTakeRunsWhileTheCallerIsBusy) {
  // The caller's first run waits until another thread of the team has taken a run.
  std::atomic<int> others{0};
  const std::thread::id caller = std::this_thread::get_id();
  withThreadTeam(4, [&](ThreadTeam& team) {
    if (team.size() < 2) return;
    team.forEachRun(64, 1, [&](std::size_t, std::size_t) {
      if (std::this_thread::get_id() != caller) {
        others.fetch_add(1);
        return;
      }
      while (others.load() == 0) std::this_thread::yield();
    });
    EXPECT_GT(others.load(), 0);
  });
}

TEST(ThreadTeamTest, WhatTheBodyThrowsLeavesTheTeam) {
  for (int threads : {1, 4}) {
    EXPECT_THROW(withThreadTeam(threads, [](ThreadTeam&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
  }
}

}  // namespace
