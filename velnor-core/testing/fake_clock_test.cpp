#include "velnor-core/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace velnor::testing {
namespace {

using std::chrono::milliseconds;

Clock::time_point At(int ms) { return Clock::time_point{} + milliseconds(ms); }

TEST(FakeClock, SleepersWakeOnlyWhenTheirDeadlineIsReached) {
  FakeClock clock;
  std::mutex mu;
  std::vector<int> woke;
  auto woken = [&] {
    std::lock_guard lock(mu);
    return woke;
  };
  auto sleeper = [&](int id, int ms) {
    clock.SleepFor(milliseconds(ms));
    std::lock_guard lock(mu);
    woke.push_back(id);
  };
  std::thread a(sleeper, 1, 100), b(sleeper, 2, 300);
  ASSERT_TRUE(clock.WaitForSleepers(2));
  EXPECT_EQ(clock.NextDeadline(), At(100));

  clock.AdvanceTo(At(99));
  EXPECT_EQ(clock.Sleepers(), 2u);
  clock.AdvanceTo(At(250));  // returns once sleeper 1 has left its sleep
  EXPECT_EQ(clock.Sleepers(), 1u);
  EXPECT_EQ(clock.NextDeadline(), At(300));
  a.join();
  EXPECT_EQ(woken(), std::vector{1});
  clock.Advance(milliseconds(50));
  b.join();
  EXPECT_EQ(clock.Sleepers(), 0u);
  EXPECT_EQ(clock.Now(), At(300));
  EXPECT_EQ(woken(), (std::vector{1, 2}));
}

TEST(FakeClock, AdvanceInStepsStopsAtEveryDeadline) {
  FakeClock clock;
  std::mutex mu;
  std::vector<Clock::time_point> ticks;
  auto tick_count = [&] {
    std::lock_guard lock(mu);
    return ticks.size();
  };
  std::thread ticker([&] {
    for (int i = 0; i < 3; ++i) {
      clock.SleepFor(milliseconds(40));
      std::lock_guard lock(mu);
      ticks.push_back(clock.Now());
    }
  });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  std::vector<Clock::time_point> settled_at;
  clock.AdvanceInSteps(At(1000), [&] {
    // The ticker either sleeps again or has ended before time moves on.
    while (clock.Sleepers() == 0 && tick_count() < 3) std::this_thread::yield();
    settled_at.push_back(clock.Now());
  });
  ticker.join();
  EXPECT_EQ(ticks, (std::vector{At(40), At(80), At(120)}));
  EXPECT_EQ(settled_at, (std::vector{At(40), At(80), At(120), At(1000)}));
}

TEST(FakeClock, NonPositiveSleepReturnsAtOnceAndIsRecorded) {
  FakeClock clock(At(5));
  clock.SleepFor(milliseconds(0));
  clock.SleepFor(milliseconds(-3));
  EXPECT_EQ(clock.Now(), At(5));
  EXPECT_EQ(clock.SleepHistory(), (std::vector<Clock::duration>{milliseconds(0), milliseconds(-3)}));
  clock.AdvanceTo(At(1));  // never backwards
  EXPECT_EQ(clock.Now(), At(5));
}

// Setting the system's date moves the calendar only; steady time, and so every
// interval taken from it, goes on as before.
template <class C>
void ExpectWallStepsLeaveSteadyTime(C& clock) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  const Clock::wall_time_point wall0 = clock.WallNow();
  clock.Advance(seconds(1));
  EXPECT_EQ(clock.Now(), At(1000));
  EXPECT_EQ(clock.WallNow(), wall0 + seconds(1));
  clock.StepWall(-minutes(5));
  EXPECT_EQ(clock.Now(), At(1000));
  EXPECT_EQ(clock.WallNow(), wall0 + seconds(1) - minutes(5));
  clock.Advance(seconds(1));
  clock.StepWall(seconds(600));
  EXPECT_EQ(clock.Now(), At(2000));
  EXPECT_EQ(clock.WallNow(), wall0 + seconds(2) - minutes(5) + seconds(600));
}

TEST(ClockWallSteps, MoveOnlyTheCalendar) {
  const Clock::wall_time_point wall_start = Clock::wall_time_point{} + std::chrono::hours(24 * 365 * 56);
  FakeClock fake(At(0), wall_start);
  ExpectWallStepsLeaveSteadyTime(fake);
  ManualClock manual(At(0), wall_start);
  ExpectWallStepsLeaveSteadyTime(manual);
  manual.SetWall(wall_start);
  EXPECT_EQ(manual.WallNow(), wall_start);
  EXPECT_EQ(manual.Now(), At(2000));
}

}  // namespace
}  // namespace velnor::testing
