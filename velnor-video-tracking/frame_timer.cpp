/*
 * Turns clock readings into intervals, and the mean of their window into a frame rate.
 */
#include "velnor-video-tracking/frame_timer.h"

#include <chrono>

namespace velnor::tracking {

static int64_t NowNanos(Clock& clock) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.Now().time_since_epoch()).count();
}

// Reads the parameter because LastReceived is initialised before clock_. The clock must outlive
// the timer, which keeps only a pointer.
FrameTimer::FrameTimer(Clock& clock) : LastReceived(NowNanos(clock)), clock_(&clock) {}

int64_t FrameTimer::Increment() {
  const int64_t now = NowNanos(*clock_);
  const int64_t interval = now - LastReceived;
  LastReceived = now;
  TimingWindow.PushBack(static_cast<double>(interval));
  return interval;
}

// Nanoseconds to milliseconds to rate: a mean of 40,000,000 is 40 ms, giving 25.
double FrameTimer::CalculateFPS() const { return 1000.0 / (window::Mean(TimingWindow.Slice()) / 1000000.0); }

}  // namespace velnor::tracking
