#pragma once

#include <memory>
#include <optional>

#include "bluetooth/runtime/gatt.h"
#include "platform/winrt-sim/world.h"

namespace velnor::winrt_sim {

// The service discovery of an LE device.
rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>> StartServiceDiscovery(
    std::shared_ptr<PeripheralModel> peripheral, rt::BluetoothCacheMode mode, const std::optional<Fault>& fault);

}  // namespace velnor::winrt_sim
