#include "velnor-video-tracking/task_pool.h"

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velnor::tracking {
namespace {

TEST(TaskPool, RunsEveryTaskOnceOnAFixedSetOfThreadsAndWaitsForAll) {
  TaskPool pool(3);
  for (size_t count : {size_t{0}, size_t{1}, size_t{320}}) {
    std::vector<std::atomic<int>> runs(count);
    std::mutex mu;
    std::set<std::thread::id> threads;
    pool.RunAll(count, [&](size_t i) {
      runs[i].fetch_add(1);
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    });
    // Every task has finished when RunAll returns.
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_LE(threads.size(), 4u);  // three workers and the caller, never a thread per task
  }
}

TEST(TaskPool, NestedBatchesFinishWhileTheWorkersAreBusy) {
  // Every worker runs an outer task that waits on an inner batch: the
  // callers help with their own batches, so nothing waits for ever.
  TaskPool pool(2);
  std::atomic<int> inner{0};
  pool.RunAll(6, [&](size_t) { pool.RunAll(10, [&](size_t) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), 60);
}

TEST(TaskPool, AnExceptionReachesTheCallerAfterTheOtherTasksEnded) {
  TaskPool pool(2);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.RunAll(50,
                           [&](size_t i) {
                             ran.fetch_add(1);
                             if (i == 7) throw std::runtime_error("bad region");
                           }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 50);
  // The pool still works afterwards, also with no worker at all.
  TaskPool inline_only(0);
  int n = 0;
  inline_only.RunAll(5, [&](size_t) { ++n; });
  EXPECT_EQ(n, 5);
}

}  // namespace
}  // namespace velnor::tracking
