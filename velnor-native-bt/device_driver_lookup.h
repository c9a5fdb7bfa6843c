#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bluetooth/scan_result.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/device_name_cache.h"
#include "velnor-native-bt/driver_entry.h"
#include "velnor-native-bt/driver_registry.h"

namespace velnor::bt {

// What one advertisement says about its device.
struct DeviceDriverMappingInfo {
  std::string ID;                  // the address as the central writes it
  std::string Address;             // ID in upper case: the registry and cache key
  bluetooth::Address BLEAddress;   // to connect with
  std::string DeviceName;          // the driver's name, else the local name
  std::string BLEName;             // the advertised (or cached) local name; the
                                   // driver's name on a manufacturer-data match
  std::shared_ptr<const DriverEntry> Driver;  // null: unsupported
  bool RequiresVerification = false;
  bluetooth::ScanResult scanResult;

  bool CheckSupported() const { return Driver != nullptr; }
};

// Turns advertisements into device infos with the driver that recognises
// them. Holds no state of its own: several event threads may call it at once.
class DeviceDriverLookup {
 public:
  // `cache` may be null: every cache step is then skipped.
  DeviceDriverLookup(const DriverRegistry& registry, Logger& logger, std::shared_ptr<DeviceNameCache> cache)
      : registry_(registry), logger_(logger), cache_(std::move(cache)) {}

  // The info of one advertisement, or none when the device is skipped (no
  // usable address, or no name from the advertisement, the cache or a
  // manufacturer-data match).
  std::optional<DeviceDriverMappingInfo> ProcessScanResult(const bluetooth::ScanResult& result) const;

 private:
  const DriverRegistry& registry_;
  Logger& logger_;
  const std::shared_ptr<DeviceNameCache> cache_;
};

std::unique_ptr<DeviceDriverLookup> NewDeviceDriverLookup(const DriverRegistry& registry, Logger& logger,
                                                          std::shared_ptr<DeviceNameCache> cache);

}  // namespace velnor::bt
