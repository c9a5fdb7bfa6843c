#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velnor::tracking {

// One-shot timers, so that owners of long waits (the 30-second retire timer
// of a target list) can be run on a test's own timeline.
class TimerService {
 public:
  using duration = std::chrono::steady_clock::duration;
  virtual ~TimerService() = default;
  // Calls fn once, on a task of the service, when d has passed.
  virtual void AfterFunc(duration d, std::function<void()> fn) = 0;
};

// Real timers on one background thread; the process's instance never ends.
TimerService& SystemTimers();

// Timers that fire only when a test moves their time on; fn runs on the
// caller of Advance. Safe to arm from any thread.
class ManualTimers : public TimerService {
 public:
  void AfterFunc(duration d, std::function<void()> fn) override;
  // Moves time on by d and runs, in order of their due time, the timers due by then.
  void Advance(duration d);
  size_t Pending() const;

 private:
  mutable std::mutex mu_;
  duration now_{};
  std::multimap<duration, std::function<void()>> due_;
};

}  // namespace velnor::tracking
