#pragma once

#include <memory>

#include "bluetooth/device.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/device_driver_lookup.h"
#include "velnor-native-bt/generic_driver.h"
#include "velnor-native-bt/host_device.h"

namespace velnor::bt {

// The host Device for a supported device with its driver (the Handy's for an
// entry with the Handy protocol, else the generic one), made at once, before
// the connection exists. Null, after its error line, when the info has no
// driver.
std::shared_ptr<Device> NewGenericDevice(Logger& logger, const DeviceDriverMappingInfo& info,
                                         std::shared_ptr<bluetooth::Device> ble_device,
                                         Device::DisconnectHandler handler, const DriverEnvironment& environment = {});

}  // namespace velnor::bt
