#include "platform/bluez/link.h"

#include "platform/bluez/control.h"
#include "platform/bluez/errors.h"
#include "platform/bluez/names.h"

namespace velnor::bluez {

bool LinkLost(Bus& bus, const std::string& device_path, const sdbus::Error& e) {
  if (IsLinkLost(e) || IsGone(e)) return true;
  try {
    return !bus.DeviceFlag(device_path, "Connected");
  } catch (const sdbus::Error&) {
    return true;  // the device object is gone, or bluetoothd with it
  }
}

std::string DevicePathOf(const std::string& path) {
  const auto dev = path.find("/dev_");
  if (dev == std::string::npos) return path;
  const auto end = path.find('/', dev + 1);
  return end == std::string::npos ? path : path.substr(0, end);
}

}  // namespace velnor::bluez
