/*
 * Runs callbacks on one thread once the clock reaches their deadlines. Each pending timer sits in
 * two maps that change together under one lock: timers_, sorted by deadline, which the loop serves
 * from the front, and deadlines_, which leads Stop from an id to its deadline. The lock is
 * released while a callback runs, so a callback may itself arm or stop timers.
 */
#include "velnor-native-bt/timer_queue.h"

namespace velnor::bt {

TimerQueue::TimerQueue(Clock& clock) : clock_(clock), thread_([this] { Loop(); }) {}

void TimerQueue::Shutdown() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    timers_.clear();
    deadlines_.clear();
  }
  cv_.notify_all();
  // A thread cannot join itself, so a call from inside a callback skips the join.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

TimerQueue::Id TimerQueue::After(Clock::duration delay, std::function<void()> callback) {
  std::lock_guard lock(mu_);
  if (stopping_) return 0;
  const Id id = next_++;
  const auto at = clock_.Now() + delay;
  timers_.emplace(at, std::make_pair(id, std::move(callback)));
  deadlines_[id] = at;
  // The new timer may be due before the one the loop is sleeping towards, so the loop must look at
  // the front again.
  cv_.notify_all();
  return id;
}

bool TimerQueue::Stop(Id id) {
  std::lock_guard lock(mu_);
  auto d = deadlines_.find(id);
  if (d == deadlines_.end()) return false;
  // Timers may share a deadline, so the id picks the right one among them.
  auto [first, last] = timers_.equal_range(d->second);
  for (auto it = first; it != last; ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      break;
    }
  }
  deadlines_.erase(d);
  return true;
}

void TimerQueue::Poke() {
  std::lock_guard lock(mu_);
  cv_.notify_all();
}

void TimerQueue::Settle() {
  std::unique_lock lock(mu_);
  cv_.notify_all();
  cv_.wait_for(lock, std::chrono::seconds(1), [&] {
    return stopping_ || (!running_ && (timers_.empty() || timers_.begin()->first > clock_.Now()));
  });
}

size_t TimerQueue::Pending() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

void TimerQueue::Loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (timers_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = timers_.begin();
    const auto now = clock_.Now();
    if (first->first > now) {
      // A fake clock does not move by itself: tests Poke after moving it.
      cv_.wait_for(lock, first->first - now);
      continue;
    }
    // Taken out of both maps before the lock is released: from here Stop gives false for this id,
    // and the clearing in Shutdown cannot destroy the running callback.
    auto callback = std::move(first->second.second);
    deadlines_.erase(first->second.first);
    timers_.erase(first);
    running_ = true;
    lock.unlock();
    callback();
    lock.lock();
    running_ = false;
    // Wakes Settle, which waits for running_ to be false.
    cv_.notify_all();
  }
}

}  // namespace velnor::bt
