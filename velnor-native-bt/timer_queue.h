#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "velnor-core/clock.h"

namespace velnor::bt {

// One thread that runs short callbacks when their time has come, in deadline
// order. A callback must not block (no sends, scans, connects or waits): work
// that may wait is handed to a task of its own, so one slow device never holds
// up every other timer.
class TimerQueue {
 public:
  using Id = uint64_t;  // 0 is never a timer

  explicit TimerQueue(Clock& clock = SystemClock());
  ~TimerQueue() { Shutdown(); }
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  Id After(Clock::duration delay, std::function<void()> callback);
  // True when the timer was pending and now never runs; false once it has
  // fired (its callback may be running) or was stopped before.
  bool Stop(Id id);
  // Reads the clock again; tests call it after moving a fake clock.
  void Poke();
  size_t Pending() const;
  // Reads the clock again and waits (up to a real second) until no timer is
  // due and no callback runs: tests call it after moving a fake clock.
  void Settle();
  // Drops what is pending, waits for a callback under way and ends the
  // thread; later timers never run. Owners call it before releasing what
  // the callbacks reach.
  void Shutdown();

 private:
  void Loop();

  Clock& clock_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> timers_;
  std::map<Id, Clock::time_point> deadlines_;
  Id next_ = 1;
  bool stopping_ = false;
  bool running_ = false;  // a callback is under way
  std::thread thread_;
};

}  // namespace velnor::bt
