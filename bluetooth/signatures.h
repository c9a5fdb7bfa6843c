#pragma once

#include "bluetooth/runtime/object.h"

// The type signatures and delegate identifiers that the central hands to the
// runtime. The runtime checks a handler's identifier against the event or
// operation it is installed on, so these must be exact.
namespace velnor::bluetooth::signatures {

inline constexpr const char* kTypedEventHandlerBase = "9de1c534-6ae1-11e0-84e1-18a905bcc53f";
inline constexpr const char* kAsyncOperationCompletedHandlerBase = "fcdcf02c-e5d8-4478-915a-4d90b74b83a5";

inline constexpr const char* kAdvertisementWatcher =
    "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher;"
    "{a6ac336f-f3d3-4297-8d6c-c81ea6623f40})";
inline constexpr const char* kAdvertisementReceivedEventArgs =
    "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs;"
    "{27987ddf-e596-41be-8d43-9e6731d4a913})";
inline constexpr const char* kAdvertisementWatcherStoppedEventArgs =
    "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcherStoppedEventArgs;"
    "{dd40f84d-e7b9-43e3-9c04-0685d085fd8c})";
inline constexpr const char* kCustomPairing =
    "rc(Windows.Devices.Enumeration.DeviceInformationCustomPairing;{85138c02-4ee6-4914-8370-107a39144c0e})";
inline constexpr const char* kPairingRequestedEventArgs =
    "rc(Windows.Devices.Enumeration.DevicePairingRequestedEventArgs;{f717fc56-de6b-487f-8376-0180aca69963})";
inline constexpr const char* kGattCharacteristic =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristic;"
    "{59cb50c1-5934-4f68-a198-eb864fa44e6b})";
inline constexpr const char* kGattValueChangedEventArgs =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattValueChangedEventArgs;"
    "{d21bdb54-06e3-4ed8-a263-acfac8ba7313})";

// Result types of the asynchronous operations the central waits for.
inline constexpr const char* kBluetoothLEDevice =
    "rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{b5ee2f7b-4ad8-4642-ac48-80a0b500e887})";
inline constexpr const char* kGattSession =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession;{d23b5143-e04e-4c24-999c-9c256f9856b1})";
inline constexpr const char* kDevicePairingResult =
    "rc(Windows.Devices.Enumeration.DevicePairingResult;{072b02bf-dd95-4025-9b37-de51adba37b7})";
inline constexpr const char* kGattDeviceServicesResult =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceServicesResult;"
    "{171dd3ee-016d-419d-838a-576cf475a3d8})";
inline constexpr const char* kGattCharacteristicsResult =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristicsResult;"
    "{1194945c-b257-4f3e-9db7-f68bc9a9aef2})";
inline constexpr const char* kGattReadResult =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattReadResult;{63a66f08-1aea-4c4c-a50f-97bae474b348})";
inline constexpr const char* kGattCommunicationStatus =
    "enum(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCommunicationStatus;i4)";

// TypedEventHandler<sender, args>.
runtime::Guid TypedEventHandlerId(const char* sender, const char* args);
// AsyncOperationCompletedHandler<result>.
runtime::Guid CompletedHandlerId(const char* result);

}  // namespace velnor::bluetooth::signatures
