/*
 * Assembles a host Device in a fixed order: the record, its BLE Device if there is one, then the
 * driver. The driver's factory is given the record, so the record must exist first, and its
 * Driver() is still null while the driver is being made.
 */
#include "velnor-native-bt/new_generic_device.h"

#include "velnor-native-bt/handy_driver.h"

namespace velnor::bt {

std::shared_ptr<Device> NewGenericDevice(Logger& logger, const DeviceDriverMappingInfo& info,
                                         std::shared_ptr<bluetooth::Device> ble_device,
                                         Device::DisconnectHandler handler, const DriverEnvironment& environment) {
  // Checked first, because everything below dereferences info.Driver.
  if (!info.Driver) {
    logger.LogString("Error: Control Failed: No driver entry available for requested device");
    return nullptr;
  }
  // Device derives from enable_shared_from_this, so it must be owned by a shared_ptr from the
  // start.
  auto device = std::make_shared<Device>(logger, info.DeviceName, info.BLEName, info.Address, info.BLEAddress,
                                         std::move(handler));
  device->AttachBLEDevice(std::move(ble_device));
  std::shared_ptr<GenericDriver> driver;
  if (info.Driver->DeviceFlags.EnableHandyProtocol) {
    logger.LogString("[CreateDevice] Creating Handyplug Device");
    driver = NewHandyDriver(logger, *info.Driver, device, environment);
  } else {
    logger.LogString("[CreateDevice] Creating Generic Device");
    driver = NewGenericDriver(logger, *info.Driver, device, environment);
  }
  device->SetDriver(std::move(driver));
  return device;
}

}  // namespace velnor::bt
