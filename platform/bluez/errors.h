#pragma once

#include <string>

#include <sdbus-c++/Error.h>

#include "velnor-core/error.h"

namespace velnor::bluez {

// A D-Bus error as this backend reports it, with its name kept:
// "org.bluez.Error.NotPermitted: Write not permitted".
Error DbusError(const sdbus::Error& e);

// The object, or bluetoothd itself, is no longer there: the device was
// removed, the adapter went away, or the service left the bus.
bool IsGone(const sdbus::Error& e);

// The call failed because the link to the device is down (or its answer
// never came).
bool IsLinkLost(const sdbus::Error& e);

}  // namespace velnor::bluez
