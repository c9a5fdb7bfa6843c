#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "velnor-native-bt/host_device.h"
#include "velnor-native-bt/task_group.h"

namespace velnor::bt {

// One ordered lane of speed updates per host Device: updates for a device are
// applied one after another, in the order they were asked for, on a task of
// the lane's own, while the caller never waits. When updates come faster than
// the device takes them, the newest waiting update replaces the older waiting
// one, so a device never falls behind and never ends at an older speed.
class SpeedLanes {
 public:
  SpeedLanes() = default;
  ~SpeedLanes() { Wait(); }
  SpeedLanes(const SpeedLanes&) = delete;
  SpeedLanes& operator=(const SpeedLanes&) = delete;

  // Through the host Device's UpdateSpeed (which logs the update).
  void Submit(const std::shared_ptr<Device>& device, int64_t speed);
  // Straight to the driver, without the host Device's log line.
  void SubmitToDriver(const std::shared_ptr<Device>& device, int64_t speed);
  // Waits for every lane to drain.
  void Wait() { tasks_.Wait(); }
  // Updates taken by a lane and not yet finished or replaced, for tests.
  size_t Busy() const;

 private:
  struct Update {
    int64_t speed = 0;
    bool direct = false;
  };
  struct Lane {
    std::optional<Update> waiting;
  };
  void Enqueue(const std::shared_ptr<Device>& device, Update update);
  void Drain(std::shared_ptr<Device> device, Update first);

  mutable std::mutex mu_;
  // Keyed by the record's identity; a lane exists only while its task runs,
  // and the task holds the record, so no key is ever reused meanwhile.
  std::map<const Device*, Lane> lanes_;
  TaskGroup tasks_;
};

}  // namespace velnor::bt
