#pragma once

#include <sdbus-c++/Error.h>
#include <string>

#include "platform/bluez/bus.h"

namespace velnor::bluez {

// Whether a failed call on a device (or one of its GATT objects) means the
// link is down or the device is gone. bluetoothd's own failure is not always
// telling, so the device's Connected property is asked afresh.
bool LinkLost(Bus& bus, const std::string& device_path, const sdbus::Error& e);

// The device object of a GATT object's path: "/org/bluez/hci0/dev_X/service000a/char000b"
// gives "/org/bluez/hci0/dev_X".
std::string DevicePathOf(const std::string& path);

}  // namespace velnor::bluez
