#include "velnor-native-bt/speed_lanes.h"

namespace velnor::bt {

void SpeedLanes::Submit(const std::shared_ptr<Device>& device, int64_t speed) { Enqueue(device, {speed, false}); }

void SpeedLanes::SubmitToDriver(const std::shared_ptr<Device>& device, int64_t speed) {
  Enqueue(device, {speed, true});
}

void SpeedLanes::Enqueue(const std::shared_ptr<Device>& device, Update update) {
  if (!device) return;
  std::lock_guard lock(mu_);
  auto [lane, made] = lanes_.try_emplace(device.get());
  if (!made) {
    lane->second.waiting = update;  // the lane's task takes it next
    return;
  }
  tasks_.Go([this, device, update] { Drain(device, update); });
}

void SpeedLanes::Drain(std::shared_ptr<Device> device, Update update) {
  for (;;) {
    if (update.direct) {
      if (const auto& driver = device->Driver()) driver->UpdateSpeed(update.speed);
    } else {
      device->UpdateSpeed(update.speed);
    }
    std::lock_guard lock(mu_);
    auto lane = lanes_.find(device.get());
    if (!lane->second.waiting) {
      lanes_.erase(lane);
      return;
    }
    update = *lane->second.waiting;
    lane->second.waiting.reset();
  }
}

size_t SpeedLanes::Busy() const {
  std::lock_guard lock(mu_);
  return lanes_.size();
}

}  // namespace velnor::bt
