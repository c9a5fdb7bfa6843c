#include "velnor-native-bt/seen_expiry.h"

#include <vector>

namespace velnor::bt {

SeenExpiry::SeenExpiry(TimerQueue& timers, Clock& clock, Expire expire)
    : timers_(timers), clock_(clock), expire_(std::move(expire)) {}

SeenExpiry::~SeenExpiry() {
  std::lock_guard lock(mu_);
  if (timer_) timers_.Stop(timer_);
}

void SeenExpiry::Sighted(const std::string& address) {
  std::lock_guard lock(mu_);
  const auto deadline = clock_.Now() + Lifetime;
  auto latest = latest_.find(address);
  if (latest != latest_.end() && deadline - latest->second.first < Merge) {
    queue_.erase(latest->second.expiry);
    latest->second.expiry = queue_.emplace(deadline, address);
  } else {
    latest_[address] = Latest{queue_.emplace(deadline, address), deadline};
  }
  ArmLocked();
}

size_t SeenExpiry::Pending() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void SeenExpiry::ArmLocked() {
  if (queue_.empty()) return;
  const auto first = queue_.begin()->first;
  if (timer_ && armed_for_ == first) return;
  if (timer_ && !timers_.Stop(timer_)) return;  // firing now: it arms the next one
  armed_for_ = first;
  timer_ = timers_.After(first - clock_.Now(), [this] { Fire(); });
}

void SeenExpiry::Fire() {
  std::vector<std::string> due;
  {
    std::lock_guard lock(mu_);
    timer_ = 0;
    const auto now = clock_.Now();
    while (!queue_.empty() && queue_.begin()->first <= now) {
      auto it = queue_.begin();
      auto latest = latest_.find(it->second);
      if (latest != latest_.end() && latest->second.expiry == it) latest_.erase(latest);
      due.push_back(std::move(it->second));
      queue_.erase(it);
    }
    ArmLocked();
  }
  for (const auto& address : due) expire_(address);
}

}  // namespace velnor::bt
