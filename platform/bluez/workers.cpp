/*
 * Runs posted tasks on a growing pool of detached threads. Tasks are taken in order but may
 * overlap, and the threads never end.
 */
#include "platform/bluez/workers.h"

#include <thread>

namespace velnor::bluez {

namespace {
constexpr int kMostThreads = 64;
}

Workers& Workers::Get() {
  static Workers* workers = new Workers();  // threads may still wait when the process ends
  return *workers;
}

void Workers::Post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
  // With one thread waiting and one task queued, a second Post sees two tasks for it and adds a
  // thread. At the limit, tasks wait in the queue.
  if (waiting_ < static_cast<int>(tasks_.size()) && threads_ < kMostThreads) {
    ++threads_;
    // Counted before it runs, so the next Post already reckons with it.
    ++waiting_;
    std::thread([this] { Run(); }).detach();
  }
  wake_.notify_one();
}

void Workers::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return !tasks_.empty(); });
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    --waiting_;
    ++busy_;
    lock.unlock();
    task();
    task = nullptr;  // what the task held goes before it counts as done
    lock.lock();
    --busy_;
    ++waiting_;
    if (tasks_.empty() && busy_ == 0) quiet_.notify_all();
  }
}

bool Workers::Quiesce(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return quiet_.wait_for(lock, limit, [&] { return tasks_.empty() && busy_ == 0; });
}

}  // namespace velnor::bluez
