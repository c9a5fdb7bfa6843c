/*
 * Declares the two entry points of the simulated device layer: one turns an address into a device,
 * the other turns that device's id into a GATT session.
 */
#pragma once

#include <memory>

#include "bluetooth/runtime/device.h"
#include "platform/winrt-sim/world.h"

namespace velnor::winrt_sim {

class SimLEDeviceStatics final : public rt::IBluetoothLEDeviceStatics {
 public:
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothLEDevice>>>> FromBluetoothAddressAsync(
      uint64_t address) override;
};

class SimGattSessionStatics final : public rt::IGattSessionStatics {
 public:
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattSession>>>> FromDeviceIdAsync(
      const rt::Ref<rt::IBluetoothDeviceId>& id) override;
};

}  // namespace velnor::winrt_sim
