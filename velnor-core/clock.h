#pragma once

#include <chrono>

namespace velnor {

// Time as the system reads it. Production code takes a Clock& (defaulting to
// SystemClock()) so that tests can run long timelines exactly and at once.
class Clock {
 public:
  using time_point = std::chrono::system_clock::time_point;
  using duration = std::chrono::system_clock::duration;
  virtual ~Clock() = default;
  virtual time_point Now() = 0;
  virtual void SleepFor(duration d) = 0;
};

// The wall clock with real sleeps.
Clock& SystemClock();

// A clock that stands still until told to move; SleepFor moves it at once.
// For single-threaded tests; suites with several threads need their own.
class ManualClock : public Clock {
 public:
  explicit ManualClock(time_point start = time_point{}) : now_(start) {}
  time_point Now() override { return now_; }
  void SleepFor(duration d) override { now_ += d; }
  void Advance(duration d) { now_ += d; }
  void Set(time_point t) { now_ = t; }

 private:
  time_point now_;
};

}  // namespace velnor
