/*
 * Checks that Wait also covers a task that another task of the same group starts while it runs.
 */
#include "velnor-native-bt/task_group.h"

#include <gtest/gtest.h>

#include <atomic>

namespace velnor::bt {
namespace {

TEST(TaskGroup, WaitJoinsTasksStartedByTasks) {
  TaskGroup tasks;
  std::atomic<int> ran{0};
  tasks.Go([&] {
    ++ran;
    tasks.Go([&] { ++ran; });
  });
  tasks.Wait();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(tasks.Running(), 0u);
}

}  // namespace
}  // namespace velnor::bt
