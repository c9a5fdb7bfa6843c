#pragma once

#include <memory>

#include "velnor-core/logger.h"
#include "velnor-native-bt/device_driver_lookup.h"
#include "velnor-native-bt/host_device.h"

namespace velnor::bt {

// The host Device of a matched device with the driver its entry asks for;
// null (after its error line) when the info has no driver.
std::shared_ptr<Device> MakeHostDevice(Logger& logger, const DeviceDriverMappingInfo& info,
                                       Device::DisconnectHandler handler);

}  // namespace velnor::bt
