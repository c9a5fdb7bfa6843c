#pragma once

#include <cstdint>

#include "velnor-core/clock.h"
#include "window/moving_window.h"

namespace velnor::tracking {

// Measures the interval between frames into a window of the last ten.
class FrameTimer {
 public:
  // Started now (the first interval is measured from here).
  explicit FrameTimer(Clock& clock = SystemClock());

  // Records and gives the nanoseconds since the previous call (or creation).
  int64_t Increment();

  // Frames per second from the mean live interval; NaN while there is none.
  double CalculateFPS() const;

  int64_t LastReceived = 0;  // nanoseconds of the steady clock
  window::MovingWindow TimingWindow{1000, 10};

 private:
  Clock* clock_;
};

inline FrameTimer NewFrameTimer(Clock& clock = SystemClock()) { return FrameTimer(clock); }

}  // namespace velnor::tracking
