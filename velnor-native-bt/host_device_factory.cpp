/*
 * Builds the record before any connection exists, by passing NewGenericDevice a null BLE Device
 * and its default driver environment.
 */
#include "velnor-native-bt/host_device_factory.h"

#include "velnor-native-bt/new_generic_device.h"

namespace velnor::bt {

std::shared_ptr<Device> MakeHostDevice(Logger& logger, const DeviceDriverMappingInfo& info,
                                       Device::DisconnectHandler handler) {
  return NewGenericDevice(logger, info, nullptr, std::move(handler));
}

}  // namespace velnor::bt
