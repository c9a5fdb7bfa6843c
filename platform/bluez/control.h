#pragma once

#include <chrono>
#include <string>

#include "bluetooth/runtime/runtime.h"

// The BlueZ backend of the Bluetooth runtime: its runtime object, and the
// settings that tests (and only tests) change.
namespace velnor::bluez {

// This backend's runtime; CurrentRuntime() gives it where it is the one chosen.
bluetooth::runtime::Runtime& BluezRuntime();

// Limits on the waits that bluetoothd does not bound itself.
struct Timeouts {
  std::chrono::milliseconds services_resolved{20000};  // after connecting, until GATT services are known
  std::chrono::milliseconds connect{60000};            // Device1.Connect
  std::chrono::milliseconds pair{60000};               // Device1.Pair
  std::chrono::milliseconds call{25000};               // every other call
};
void SetTimeouts(const Timeouts& timeouts);
Timeouts CurrentTimeouts();

// The bus on which bluetoothd is reached; empty (the default) is the system
// bus. Takes effect at the next initialisation.
void UseBusAddress(const std::string& address);

// Waits for the backend's pending work, then forgets the initialisation and
// closes the bus. False when the work did not end within two seconds.
bool Reset();

// Waits until no completion or event is pending; false after two seconds.
bool Quiesce();

}  // namespace velnor::bluez
