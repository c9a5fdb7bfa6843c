/*
 * Drives the timer queue with a fake clock, so a deadline passes only when a test advances the
 * time and then has the queue read the clock again through Settle or Poke. A last test covers a
 * task group whose task starts another one.
 */
#include "velnor-native-bt/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "velnor-core/testing/fake_clock.h"
#include "velnor-native-bt/task_group.h"

namespace velnor::bt {
namespace {

using namespace std::chrono_literals;

TEST(TimerQueue, RunsInDeadlineOrderAndStoppedTimersNever) {
  testing::FakeClock clock;
  TimerQueue timers(clock);
  std::mutex mu;
  std::vector<int> fired;
  auto record = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mu);
      fired.push_back(n);
    };
  };
  timers.After(20s, record(20));
  auto stopped = timers.After(10s, record(10));
  timers.After(5s, record(5));
  EXPECT_TRUE(timers.Stop(stopped));
  EXPECT_FALSE(timers.Stop(stopped));
  // At 19s only the 5s timer has fired, which leaves one pending; the next second brings the clock
  // to exactly 20s, and a deadline equal to now counts as due.
  clock.Advance(19s);
  timers.Settle();
  EXPECT_EQ(timers.Pending(), 1u);
  clock.Advance(1s);
  timers.Settle();
  EXPECT_EQ(timers.Pending(), 0u);
  std::lock_guard lock(mu);
  EXPECT_EQ(fired, (std::vector<int>{5, 20}));
}

TEST(TimerQueue, AFiredTimerCannotBeStoppedAndShutdownWaitsForIt) {
  testing::FakeClock clock;
  auto timers = std::make_unique<TimerQueue>(clock);
  std::promise<void> inside, release;
  auto release_future = release.get_future().share();
  std::atomic<bool> finished{false};
  auto id = timers->After(1s, [&] {
    inside.set_value();
    release_future.wait();
    finished = true;
  });
  clock.Advance(1s);
  timers->Poke();
  // Once the callback has started, its timer has left the queue, so Stop must give false.
  inside.get_future().wait();
  EXPECT_FALSE(timers->Stop(id)) << "its callback is running";
  // The release has to come from another thread, because Shutdown holds this one until the
  // callback returns. The sleep makes it likely that Shutdown is already waiting by then.
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release.set_value();
  });
  timers->Shutdown();
  EXPECT_TRUE(finished);
  EXPECT_EQ(timers->After(1s, [] {}), 0u) << "nothing is armed after the end";
  releaser.join();
}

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
