#include "velnor-native-bt/device_driver_lookup.h"

#include "velnor-native-bt/manufacturer_data_text.h"
#include "velnor-native-bt/upper_case.h"

namespace velnor::bt {

std::optional<DeviceDriverMappingInfo> DeviceDriverLookup::ProcessScanResult(
    const bluetooth::ScanResult& result) const {
  const auto& payload = result.AdvertisementPayload;
  DeviceDriverMappingInfo info;
  info.ID = result.Address.String();
  info.Address = UpperCase(info.ID);
  info.BLEAddress = result.Address;
  info.BLEName = payload ? payload->LocalName() : std::string();
  info.DeviceName = info.BLEName;
  info.scanResult = result;

  if (info.BLEName.empty() && cache_) {
    auto [name, found] = cache_->Get(info.Address);
    if (found) info.BLEName = info.DeviceName = name;
  }

  if (auto entry = registry_.MatchLocalName(info.BLEName)) {
    info.Driver = entry;
    info.DeviceName = entry->DeviceName;
    logger_.LogString("[DeviceInfo] Device Name Match");
  }

  std::string data = payload ? ConvertManufacturerDataToString(payload->ManufacturerData()) : std::string();
  if (!data.empty()) {
    logger_.LogString("[DeviceInfo] Witnessed device with manufacturer data: " + data);
    if (auto entry = registry_.MatchManufacturerDataText(data)) {
      info.Driver = entry;
      info.DeviceName = info.BLEName = entry->DeviceName;
      logger_.LogString("[DeviceInfo] Manufacturer Data Match");
      info.RequiresVerification = entry->DeviceFlags.ConnectAndVerifyDeviceName;
    }
  }

  if (info.ID.empty() || info.Address.empty()) {
    logger_.LogString("[DeviceInfo] Skipping device with invalid address: " + info.DeviceName);
    return std::nullopt;
  }
  if (info.DeviceName.empty()) {
    logger_.LogString("[DeviceInfo] Skipping device with missing name: " + info.Address);
    return std::nullopt;
  }
  if (!info.Driver || !cache_) return info;

  cache_->Remember(info.Address, info.BLEName);
  return info;
}

std::unique_ptr<DeviceDriverLookup> NewDeviceDriverLookup(const DriverRegistry& registry, Logger& logger,
                                                          std::shared_ptr<DeviceNameCache> cache) {
  return std::make_unique<DeviceDriverLookup>(registry, logger, std::move(cache));
}

}  // namespace velnor::bt
