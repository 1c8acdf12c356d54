#include "common/first_exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/data_loader.h"
#include "common/instance_count.h"
#include "common/piece_reader.h"
#include "support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

// Tasks on several threads that all throw: the region ends, one of their exceptions comes out after
// it, and work that starts once one is kept is skipped; without a throw, every piece of work runs.
TEST(FirstExceptionTest, CarriesOneExceptionOutOfARegionWhoseTasksAllThrow) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    FirstException thrown;
    std::atomic<int> ran{0};
#pragma omp parallel num_threads(threads)
#pragma omp single
#pragma omp taskloop grainsize(1) shared(thrown, ran)
    for (int k = 0; k < 1000; ++k) {
      thrown.run([&] {
        ++ran;
        throw std::runtime_error("task " + std::to_string(k));
      });
    }
    EXPECT_TRUE(thrown.failed());
    EXPECT_THROW(thrown.rethrow(), std::runtime_error);
    // On one thread no task runs after the first; on more, only those begun before it was kept
    // (about one a thread).
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 1);
    }
    EXPECT_LT(ran.load(), 100);
  }
  FirstException none;
  std::atomic<int> ran{0};
#pragma omp parallel num_threads(4)
  none.run([&] { ++ran; });
  EXPECT_FALSE(none.failed());
  EXPECT_NO_THROW(none.rethrow());
  EXPECT_EQ(ran.load(), 4);
}

// Memory that runs out while pieces are read is thrown once from readPieces, after the pieces still
// to come are skipped: one failure does not become one held exception per piece.
TEST(FirstExceptionTest, ThePieceReaderThrowsTheFirstFailureOnceAndSkipsThePiecesAfterIt) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 10 * kDataPieceSize; ++i) text += "1 1:1\n";
  writeFile(dir.file("data"), text);
  std::vector<DataPosition> starts;
  const long long instances =
      findStretchStarts(dir.file("data"), kDataPieceSize, kDataPieceSize, &starts);
  ASSERT_EQ(starts.size(), 10u);
  std::atomic<int> hooked{0};
  const PieceReadHook runOutOfMemory = [&](std::size_t, const std::vector<Instance*>&) {
    ++hooked;
    throw std::bad_alloc();
  };
  EXPECT_THROW(readPieces(dir.file("data"), LineLimit(), starts, 0, starts.size(), instances, 0,
                          runOutOfMemory),
               std::bad_alloc);
  EXPECT_EQ(hooked.load(), 1);  // outside a parallel region the pieces are read one by one
}

}  // namespace
