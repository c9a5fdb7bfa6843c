#include "velnor-video-tracking/frame_timer.h"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

namespace velnor::tracking {
namespace {

using namespace std::chrono_literals;

TEST(FrameTimer, MeasuresIntervalsFromCreation) {
  ManualClock clock(ManualClock::time_point{} + 1000s);
  FrameTimer timer(clock);
  EXPECT_TRUE(std::isnan(timer.CalculateFPS()));
  clock.Advance(500ms);  // the first interval counts from creation
  EXPECT_EQ(timer.Increment(), 500'000'000);
  clock.Advance(40ms);
  EXPECT_EQ(timer.Increment(), 40'000'000);
  EXPECT_DOUBLE_EQ(timer.CalculateFPS(), 1000.0 / 270.0);
  for (int i = 0; i < 10; ++i) {
    clock.Advance(40ms);
    timer.Increment();
  }
  // The late first interval has left the window of ten.
  EXPECT_DOUBLE_EQ(timer.CalculateFPS(), 25);
  EXPECT_EQ(timer.LastReceived, std::chrono::duration_cast<std::chrono::nanoseconds>(clock.Now().time_since_epoch()).count());
}

TEST(FrameTimer, ClockGoingBackShowsOneNegativeInterval) {
  ManualClock clock(ManualClock::time_point{} + 1000s);
  FrameTimer timer(clock);
  clock.Set(ManualClock::time_point{} + 999s);
  EXPECT_EQ(timer.Increment(), -1'000'000'000);
  // Equal instants: a zero interval gives an infinite rate, not a crash.
  FrameTimer still(clock);
  still.Increment();
  EXPECT_TRUE(std::isinf(still.CalculateFPS()));
}

}  // namespace
}  // namespace velnor::tracking
