#pragma once

#include <memory>
#include <optional>
#include <string>

#include "velnor-core/clock.h"
#include "velnor-native-bt/device_connection_purpose.h"
#include "velnor-native-bt/device_driver_lookup.h"
#include "velnor-native-bt/host_device.h"
#include "velnor-native-bt/timer_service.h"

namespace velnor::bt {

// One address the host deals with, as the device registry keeps it. Its
// fields are read and written only under the registry's lock (the registry
// hands out copies, and changes them through UpdateEntry).
struct DeviceEntry {
  std::string Address;  // upper-case text: the registry key
  DeviceConnectionPurpose Purpose = PurposeSeen;
  Clock::time_point Added{};
  // Set by the adapter's connect handler, which this platform never calls.
  Clock::time_point LastConnected{};
  // The host Device while a connection attempt runs and while connected.
  std::shared_ptr<bt::Device> Device;
  // The driver match of the address's last advertisement.
  std::optional<DeviceDriverMappingInfo> SeenDeviceDriverMappingInfo;
  // The armed not-found timer of a wanted address.
  std::shared_ptr<OneShotTimer> DeviceNotFoundTimer;
  // Connection retries used since a Device was last attached.
  int RetryCount = 0;

  static constexpr int kMaxRetries = 3;

  bool CheckDeviceSatisfied() const { return Device != nullptr; }
  // Only a wanted or to-be-verified address without a Device is unsatisfied.
  bool CheckSatisfied() const { return Purpose == PurposeSeen || Device != nullptr; }
  bool CanRetry() const { return RetryCount < kMaxRetries; }
};

}  // namespace velnor::bt
