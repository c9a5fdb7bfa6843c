#pragma once

#include <chrono>

namespace velnor {

// Time as the system reads it. Production code takes a Clock& (defaulting to
// SystemClock()) so that tests can run long timelines exactly and at once.
//
// Two clocks in one: Now() is steady (it never jumps when the system's date
// is set, so every interval, time-out and ordering is taken from it), and
// WallNow() is the calendar, used only to stamp what a person or another
// program reads (log lines, milliseconds since 1970). Never take the
// difference of two wall times to decide anything.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;
  using wall_time_point = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point Now() = 0;
  // The system's calendar unless a clock keeps its own (test clocks do).
  virtual wall_time_point WallNow() { return std::chrono::system_clock::now(); }
  virtual void SleepFor(duration d) = 0;
};

static_assert(Clock::time_point::clock::is_steady);

// The system's steady and calendar clocks with real sleeps.
Clock& SystemClock();

// A clock that stands still until told to move; SleepFor moves it at once.
// Advance moves steady and calendar time together; StepWall and SetWall move
// the calendar alone, either way, as when the system's date is set.
// For single-threaded tests; suites with several threads need their own.
class ManualClock : public Clock {
 public:
  explicit ManualClock(time_point start = time_point{}, wall_time_point wall_start = wall_time_point{})
      : now_(start), wall_(wall_start) {}
  time_point Now() override { return now_; }
  wall_time_point WallNow() override { return wall_; }
  void SleepFor(duration d) override { Advance(d); }
  void Advance(duration d) {
    now_ += d;
    wall_ += std::chrono::duration_cast<wall_time_point::duration>(d);
  }
  void Set(time_point t) { Advance(t - now_); }
  void StepWall(duration d) { wall_ += std::chrono::duration_cast<wall_time_point::duration>(d); }
  void SetWall(wall_time_point t) { wall_ = t; }

 private:
  time_point now_;
  wall_time_point wall_;
};

}  // namespace velnor
