#pragma once

#include <memory>

#include "platform/bluez/bus.h"

namespace velnor::bluez {

// The bus of the initialised runtime, or none before RoInitialize succeeded.
std::shared_ptr<Bus> CurrentBus();
// The adapter that scans: the first one bluetoothd lists at initialisation.
std::string AdapterPath();

Error NotInitialisedError();
Error ClosedError();
Error NoInterfaceError();
Error InvalidPointerError();

}  // namespace velnor::bluez
