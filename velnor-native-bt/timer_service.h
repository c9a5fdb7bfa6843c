#pragma once

#include <functional>
#include <memory>

#include "velnor-core/clock.h"

namespace velnor::bt {

// One armed one-shot timer.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  // Keeps the timer from firing and releases its function at once (with
  // whatever the function holds). True when it was stopped before it fired;
  // false when it had fired already or was stopped before.
  virtual bool Stop() = 0;
};

// Makes one-shot timers, so that owners of timed retries run on a test's own
// timeline.
class TimerService {
 public:
  virtual ~TimerService() = default;
  // Calls fn once, on a task of the service, when d has passed.
  virtual std::shared_ptr<OneShotTimer> AfterFunc(Clock::duration d, std::function<void()> fn) = 0;
};

// Real timers, each waiting on a thread of its own on a steady clock; a
// stopped timer's thread ends at once.
TimerService& SystemTimers();

}  // namespace velnor::bt
