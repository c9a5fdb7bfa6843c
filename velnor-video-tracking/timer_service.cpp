/*
 * Runs callbacks once their delay has passed, either on a background thread or on a test's manual
 * timeline. Both services keep timers in a map ordered by due time, guarded by a mutex. Each takes
 * a callback out of the map under the lock and runs it after releasing the lock, so a callback may
 * arm further timers.
 */
#include "velnor-video-tracking/timer_service.h"

namespace velnor::tracking {
namespace {

class ThreadTimers : public TimerService {
 public:
  ThreadTimers() : thread_([this] { Loop(); }) { thread_.detach(); }

  void AfterFunc(duration d, std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      due_.emplace(std::chrono::steady_clock::now() + d, std::move(fn));
    }
    // Wakes the loop even if it is waiting on a later timer, since the new one may be due sooner.
    wake_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (due_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        wake_.wait_until(lock, first->first);
        continue;
      }
      auto fn = std::move(first->second);
      due_.erase(first);
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  std::thread thread_;
};

}  // namespace

TimerService& SystemTimers() {
  // Never destroyed: its thread may still wait on a timer when the process ends.
  static auto* timers = new ThreadTimers();
  return *timers;
}

void ManualTimers::AfterFunc(duration d, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  due_.emplace(now_ + d, std::move(fn));
}

void ManualTimers::Advance(duration d) {
  duration until;
  {
    std::lock_guard lock(mu_);
    now_ += d;
    // Time jumps to the end before callbacks run: during Advance(30s), a timer due at 10s that
    // arms another 10s gets 40s, not 20s, and stays pending.
    until = now_;
  }
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      auto first = due_.begin();
      if (first == due_.end() || first->first > until) return;
      fn = std::move(first->second);
      due_.erase(first);
    }
    fn();
  }
}

size_t ManualTimers::Pending() const {
  std::lock_guard lock(mu_);
  return due_.size();
}

}  // namespace velnor::tracking
