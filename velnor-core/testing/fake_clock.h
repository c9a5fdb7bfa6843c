#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "velnor-core/clock.h"

namespace velnor::testing {

// A clock for tests with several threads. Virtual time stands still until the
// test moves it; a thread in SleepFor blocks until virtual time reaches its
// deadline, so long timelines run exactly and without real waiting.
// Calendar time moves with virtual time; StepWall moves it alone, either way,
// as when the system's date is set.
class FakeClock : public Clock {
 public:
  explicit FakeClock(time_point start = time_point{}, wall_time_point wall_start = wall_time_point{})
      : now_(start), wall_at_start_(wall_start), start_(start) {}

  time_point Now() override {
    std::lock_guard lock(mu_);
    return now_;
  }

  wall_time_point WallNow() override {
    std::lock_guard lock(mu_);
    return wall_at_start_ + std::chrono::duration_cast<wall_time_point::duration>(now_ - start_);
  }

  void StepWall(duration d) {
    std::lock_guard lock(mu_);
    wall_at_start_ += std::chrono::duration_cast<wall_time_point::duration>(d);
  }

  // Returns at once for a duration of zero or less.
  void SleepFor(duration d) override {
    std::unique_lock lock(mu_);
    history_.push_back(d);
    if (d <= duration::zero()) return;
    const time_point deadline = now_ + d;
    auto it = deadlines_.insert(deadline);
    cv_.notify_all();
    cv_.wait(lock, [&] { return now_ >= deadline; });
    deadlines_.erase(it);
    cv_.notify_all();
  }

  // Moves virtual time to t (never backwards) and returns once every thread
  // due by then has woken up and left its sleep.
  void AdvanceTo(time_point t) {
    std::unique_lock lock(mu_);
    if (t > now_) now_ = t;
    cv_.notify_all();
    cv_.wait(lock, [&] { return deadlines_.empty() || *deadlines_.begin() > now_; });
  }
  void Advance(duration d) { AdvanceTo(Now() + d); }

  // Moves virtual time to t one sleeper's deadline at a time, calling settle
  // after each step so that woken threads finish their work (and perhaps
  // sleep again) before time moves on.
  void AdvanceInSteps(time_point t, const std::function<void()>& settle) {
    for (;;) {
      auto next = NextDeadline();
      if (!next || *next > t) break;
      AdvanceTo(*next);
      settle();
    }
    AdvanceTo(t);
    settle();
  }

  size_t Sleepers() const {
    std::lock_guard lock(mu_);
    return deadlines_.size();
  }

  std::optional<time_point> NextDeadline() const {
    std::lock_guard lock(mu_);
    if (deadlines_.empty()) return std::nullopt;
    return *deadlines_.begin();
  }

  // Every duration passed to SleepFor, in the order of the calls.
  std::vector<duration> SleepHistory() const {
    std::lock_guard lock(mu_);
    return history_;
  }
  void ClearSleepHistory() {
    std::lock_guard lock(mu_);
    history_.clear();
  }

  // Waits in real time until exactly n threads sleep; false after the timeout.
  bool WaitForSleepers(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return deadlines_.size() == n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  time_point now_;
  wall_time_point wall_at_start_;
  const time_point start_;
  std::multiset<time_point> deadlines_;
  std::vector<duration> history_;
};

}  // namespace velnor::testing
