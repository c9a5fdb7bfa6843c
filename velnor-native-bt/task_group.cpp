#include "velnor-native-bt/task_group.h"

namespace velnor::bt {

void TaskGroup::Go(std::function<void()> task) {
  std::lock_guard lock(mu_);
  auto slot = threads_.emplace(threads_.end());
  // The thread waits for this lock before it lets itself go, so the slot is
  // filled by then.
  *slot = std::thread([this, slot, task = std::move(task)] {
    task();
    std::lock_guard done(mu_);
    slot->detach();
    threads_.erase(slot);
    cv_.notify_all();
  });
}

void TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return threads_.empty(); });
}

size_t TaskGroup::Running() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

}  // namespace velnor::bt
