#include "velnor-native-bt/task_group.h"

#include <vector>

namespace velnor::bt {

void TaskGroup::Reap(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> finished;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done) {
      finished.push_back(std::move(it->thread));
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  lock.unlock();
  for (auto& t : finished) t.join();
  lock.lock();
}

void TaskGroup::Go(std::function<void()> task) {
  std::unique_lock lock(mu_);
  Reap(lock);
  tasks_.emplace_back();
  Task* slot = &tasks_.back();
  slot->thread = std::thread([this, slot, task = std::move(task)] {
    task();
    std::lock_guard done_lock(mu_);
    slot->done = true;
    cv_.notify_all();
  });
}

void TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] {
      for (const auto& t : tasks_)
        if (!t.done) return false;
      return true;
    });
    Reap(lock);
    if (tasks_.empty()) return;
  }
}

size_t TaskGroup::Running() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const auto& t : tasks_) n += t.done ? 0 : 1;
  return n;
}

}  // namespace velnor::bt
