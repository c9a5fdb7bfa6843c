#pragma once

#include <cstdint>

namespace velnor::bt {

// The driver of a host Device: plays speed levels on the connected device.
class DriverInstance {
 public:
  virtual ~DriverInstance() = default;
  // Stops the driver for good: nothing more is played or retried. Safe to
  // call more than once, from any task, the driver's own included.
  virtual void Close() = 0;
  // Queues the chain of the speed level; whether a chain was queued.
  virtual bool UpdateSpeed(int64_t speed) = 0;
};

}  // namespace velnor::bt
