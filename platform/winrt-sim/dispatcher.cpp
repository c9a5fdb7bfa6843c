/*
 * Runs delayed tasks on detached threads that share one queue, ordered by due time and then by
 * posting order. Post adds a thread when no worker is idle, and Quiesce waits for the queue to
 * drain. Tasks run without the lock, so they may post more.
 */
#include "platform/winrt-sim/dispatcher.h"

#include <thread>

namespace velnor::winrt_sim {

namespace {
constexpr int kMaxWorkers = 64;
}

Dispatcher& Dispatcher::Get() {
  // Never destroyed: workers may still be waiting when the process ends.
  static Dispatcher* dispatcher = new Dispatcher();
  return *dispatcher;
}

void Dispatcher::Post(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push(Entry{std::chrono::steady_clock::now() + delay, next_order_++, std::move(task)});
  if (idle_ == 0 && workers_ < kMaxWorkers) {
    ++workers_;
    // Counted idle before its thread runs, so another Post right away does not start a second one.
    ++idle_;
    std::thread([this] { Work(); }).detach();
  }
  wake_.notify_all();
}

void Dispatcher::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = queue_.top().due;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    // top() is const; moving the task out is harmless to the heap because the ordering ignores it.
    auto task = std::move(const_cast<Entry&>(queue_.top()).task);
    queue_.pop();
    --idle_;
    ++running_;
    lock.unlock();
    task();
    task = nullptr;  // free what the task held before counting it done
    lock.lock();
    --running_;
    ++idle_;
    if (queue_.empty() && running_ == 0) quiet_.notify_all();
  }
}

bool Dispatcher::Quiesce(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return quiet_.wait_for(lock, limit, [&] { return queue_.empty() && running_ == 0; });
}

}  // namespace velnor::winrt_sim
