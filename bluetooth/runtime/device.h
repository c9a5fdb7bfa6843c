#pragma once

#include <cstdint>

#include "bluetooth/runtime/async.h"
#include "bluetooth/runtime/events.h"

namespace velnor::bluetooth::runtime {

inline constexpr const char* kBluetoothLEDeviceClass = "Windows.Devices.Bluetooth.BluetoothLEDevice";
inline constexpr const char* kGattSessionClass =
    "Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession";

enum class DevicePairingKinds : uint32_t { None = 0, ConfirmOnly = 1 };

enum class DevicePairingResultStatus : int32_t { Paired = 0, NotReadyToPair = 1, NotPaired = 2, AlreadyPaired = 3 };

class IBluetoothDeviceId : public Inspectable {};

class IDevicePairingRequestedEventArgs : public Inspectable {
 public:
  // Accepts a request that needs no PIN.
  virtual Error Accept() = 0;
};

class IDevicePairingResult : public Inspectable {
 public:
  virtual Result<DevicePairingResultStatus> get_Status() = 0;
};

class IDeviceInformationCustomPairing;

using PairingRequestedHandler = TypedEventHandler<IDeviceInformationCustomPairing, IDevicePairingRequestedEventArgs>;

class IDeviceInformationCustomPairing : public Inspectable {
 public:
  virtual Result<EventRegistrationToken> add_PairingRequested(Ref<PairingRequestedHandler> handler) = 0;
  virtual Result<Ref<IAsyncOperation<Ref<IDevicePairingResult>>>> PairAsync(DevicePairingKinds kinds) = 0;
};

class IDeviceInformationPairing : public Inspectable {
 public:
  virtual Result<bool> get_CanPair() = 0;
  virtual Result<Ref<IDeviceInformationCustomPairing>> get_Custom() = 0;
};

class IDeviceInformation : public Inspectable {
 public:
  virtual Result<Ref<IDeviceInformationPairing>> get_Pairing() = 0;
};

enum class BluetoothCacheMode : int32_t { Cached = 0, Uncached = 1 };

class IGattDeviceServicesResult;

class IBluetoothLEDevice : public Inspectable {
 public:
  virtual Result<Ref<IBluetoothDeviceId>> get_BluetoothDeviceId() = 0;
  virtual Result<Ref<IDeviceInformation>> get_DeviceInformation() = 0;
  virtual Result<Ref<IAsyncOperation<Ref<IGattDeviceServicesResult>>>> GetGattServicesWithCacheModeAsync(
      BluetoothCacheMode mode) = 0;
  virtual Error Close() = 0;
};

class IBluetoothLEDeviceStatics : public Inspectable {
 public:
  // Completes with no device when the platform knows none at that address.
  virtual Result<Ref<IAsyncOperation<Ref<IBluetoothLEDevice>>>> FromBluetoothAddressAsync(uint64_t address) = 0;
};

class IGattSession : public Inspectable {
 public:
  virtual Error put_MaintainConnection(bool value) = 0;
  virtual Result<uint16_t> get_MaxPduSize() = 0;
  virtual Error Close() = 0;
};

class IGattSessionStatics : public Inspectable {
 public:
  virtual Result<Ref<IAsyncOperation<Ref<IGattSession>>>> FromDeviceIdAsync(const Ref<IBluetoothDeviceId>& id) = 0;
};

}  // namespace velnor::bluetooth::runtime
