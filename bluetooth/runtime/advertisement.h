#pragma once

#include <string>

#include "bluetooth/runtime/collections.h"
#include "bluetooth/runtime/events.h"
#include "bluetooth/runtime/streams.h"

namespace velnor::bluetooth::runtime {

inline constexpr const char* kAdvertisementWatcherClass =
    "Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";

enum class BluetoothLEScanningMode : int32_t { Passive = 0, Active = 1 };

class IBluetoothLEManufacturerData : public Inspectable {
 public:
  virtual Result<uint16_t> get_CompanyId() = 0;
  virtual Result<Ref<IBuffer>> get_Data() = 0;
};

class IBluetoothLEAdvertisement : public Inspectable {
 public:
  virtual Result<std::string> get_LocalName() = 0;
  virtual Result<Ref<IVectorView<Ref<IBluetoothLEManufacturerData>>>> get_ManufacturerData() = 0;
};

class IBluetoothLEAdvertisementReceivedEventArgs : public Inspectable {
 public:
  // The 48-bit address in the low bits, byte 0 of the address lowest.
  virtual Result<uint64_t> get_BluetoothAddress() = 0;
  virtual Result<int16_t> get_RawSignalStrengthInDBm() = 0;
  // May hold none.
  virtual Result<Ref<IBluetoothLEAdvertisement>> get_Advertisement() = 0;
};

class IBluetoothLEAdvertisementWatcherStoppedEventArgs : public Inspectable {};

class IBluetoothLEAdvertisementWatcher;

using AdvertisementReceivedHandler =
    TypedEventHandler<IBluetoothLEAdvertisementWatcher, IBluetoothLEAdvertisementReceivedEventArgs>;
using AdvertisementWatcherStoppedHandler =
    TypedEventHandler<IBluetoothLEAdvertisementWatcher, IBluetoothLEAdvertisementWatcherStoppedEventArgs>;

class IBluetoothLEAdvertisementWatcher : public Inspectable {
 public:
  virtual Error put_ScanningMode(BluetoothLEScanningMode mode) = 0;
  virtual Result<EventRegistrationToken> add_Received(Ref<AdvertisementReceivedHandler> handler) = 0;
  virtual Error remove_Received(EventRegistrationToken token) = 0;
  virtual Result<EventRegistrationToken> add_Stopped(Ref<AdvertisementWatcherStoppedHandler> handler) = 0;
  virtual Error remove_Stopped(EventRegistrationToken token) = 0;
  virtual Error Start() = 0;
  // Asks the watcher to stop; Stopped is raised once it has.
  virtual Error Stop() = 0;
};

}  // namespace velnor::bluetooth::runtime
