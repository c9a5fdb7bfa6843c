#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "velnor-native-bt/timer_service.h"

namespace velnor::bt::testing {

// Timers that fire only when a test moves their time on; the functions run on
// the caller of Advance, outside the lock, so they may arm new timers.
class ManualTimers : public TimerService {
 public:
  std::shared_ptr<OneShotTimer> AfterFunc(Clock::duration d, std::function<void()> fn) override {
    auto timer = std::make_shared<Timer>(std::move(fn));
    std::lock_guard lock(mu_);
    due_.emplace(now_ + d, timer);
    return timer;
  }

  // Moves time on by d and runs the timers due by then, in order of due time.
  void Advance(Clock::duration d) {
    Clock::duration until;
    {
      std::lock_guard lock(mu_);
      until = now_ + d;
    }
    for (;;) {
      std::shared_ptr<Timer> timer;
      {
        std::lock_guard lock(mu_);
        auto it = due_.begin();
        if (it == due_.end() || it->first > until) break;
        now_ = it->first;
        timer = it->second;
        due_.erase(it);
      }
      if (auto fn = timer->Take()) fn();
    }
    std::lock_guard lock(mu_);
    now_ = until;
  }

  // Timers armed and neither fired nor stopped.
  size_t Pending() const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& [at, timer] : due_) n += timer->Armed() ? 1 : 0;
    return n;
  }

 private:
  class Timer : public OneShotTimer {
   public:
    explicit Timer(std::function<void()> fn) : fn_(std::move(fn)) {}
    bool Stop() override { return static_cast<bool>(Take()); }
    std::function<void()> Take() {
      std::lock_guard lock(mu_);
      return std::exchange(fn_, nullptr);
    }
    bool Armed() const {
      std::lock_guard lock(mu_);
      return static_cast<bool>(fn_);
    }

   private:
    mutable std::mutex mu_;
    std::function<void()> fn_;
  };

  mutable std::mutex mu_;
  Clock::duration now_{};
  std::multimap<Clock::duration, std::shared_ptr<Timer>> due_;
};

}  // namespace velnor::bt::testing
