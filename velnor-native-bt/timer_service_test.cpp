/*
 * Tests the real timers through a promise and a weak pointer, and the manual ones by moving their
 * time by hand.
 */
#include "velnor-native-bt/timer_service.h"

#include <gtest/gtest.h>

#include <future>

#include "velnor-native-bt/testing/manual_timers.h"

namespace velnor::bt {
namespace {

using std::chrono::milliseconds;

TEST(SystemTimersTest, FiresOnceUnlessStoppedAndStopReleasesAtOnce) {
  std::promise<void> fired;
  auto timer = SystemTimers().AfterFunc(milliseconds(5), [&] { fired.set_value(); });
  // Five seconds is only the limit for a slow machine; the wait ends as soon as the timer fires.
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(timer->Stop());

  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  auto stopped = SystemTimers().AfterFunc(std::chrono::hours(1), [held] {});
  // From here the timer's function holds the only reference, so watch shows when that function is
  // destroyed.
  held.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(stopped->Stop());
  EXPECT_TRUE(watch.expired());  // released by Stop, not an hour later
  EXPECT_FALSE(stopped->Stop());
}

TEST(ManualTimersTest, RunsDueTimersInOrderAndMayArmFromThem) {
  testing::ManualTimers timers;
  std::vector<int> order;
  timers.AfterFunc(milliseconds(20), [&] { order.push_back(2); });
  auto stopped = timers.AfterFunc(milliseconds(15), [&] { order.push_back(99); });
  timers.AfterFunc(milliseconds(10), [&] {
    order.push_back(1);
    timers.AfterFunc(milliseconds(5), [&] { order.push_back(3); });  // due at 15
  });
  EXPECT_TRUE(stopped->Stop());
  EXPECT_EQ(timers.Pending(), 2u);
  // At 10 the first timer records 1 and arms another for 10 + 5 = 15. That is within the 30 and
  // ahead of the one at 20, so 3 comes before 2; the stopped timer, also at 15, adds nothing.
  timers.Advance(milliseconds(30));
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(timers.Pending(), 0u);
}

}  // namespace
}  // namespace velnor::bt
