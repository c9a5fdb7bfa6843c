#include "velnor-native-bt/host_device_factory.h"

namespace velnor::bt {

std::shared_ptr<Device> MakeHostDevice(Logger& logger, const DeviceDriverMappingInfo& info,
                                       Device::DisconnectHandler) {
  if (!info.Driver) logger.LogString("Error: Control Failed: No driver entry available for requested device");
  return nullptr;  // the drivers are not built yet
}

}  // namespace velnor::bt
