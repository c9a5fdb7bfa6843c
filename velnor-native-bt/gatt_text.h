#pragma once

#include <string>
#include <vector>

#include "bluetooth/gatt.h"

namespace velnor::bt {

// How the driver's log lines show discovered GATT objects:
//   a list of services or characteristics ("%v"): their UUID texts in
//   discovery order, blank-separated, in square brackets:
//     [0000fff0-0000-1000-8000-00805f9b34fb 0000180a-0000-1000-8000-00805f9b34fb]
//   a characteristic's identity ("%p"): its UUID text, which names the same
//   characteristic on every discovery, where an object address would not.
std::string ServiceListText(const std::vector<bluetooth::DeviceService>& services);
std::string CharacteristicListText(const std::vector<bluetooth::DeviceCharacteristic>& characteristics);
std::string CharacteristicIdentity(const bluetooth::DeviceCharacteristic& characteristic);

}  // namespace velnor::bt
