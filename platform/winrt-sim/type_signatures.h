/*
 * Constant strings in the Windows Runtime signature grammar, where rc(...) names a runtime class
 * with the identifier of its default interface and enum(...) names an enumeration with its
 * underlying type. The identifier of a generic handler type is a hash over such text, so one
 * changed character, space or letter case yields another identifier. The watcher passes them to
 * its event sources in pairs, the sender's signature first and that of the arguments second.
 */
#pragma once

// The type signatures of the simulated classes, from which the identifiers of
// the handlers that they accept follow.
namespace velnor::winrt_sim::sig {

// Adjacent literals join without a separator, so the semicolon that ends the first piece belongs
// to the signature, and no space may slip in between.
inline constexpr const char* kWatcher =
    "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher;"
    "{a6ac336f-f3d3-4297-8d6c-c81ea6623f40})";
inline constexpr const char* kReceivedArgs =
    "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs;"
    "{27987ddf-e596-41be-8d43-9e6731d4a913})";
inline constexpr const char* kStoppedArgs =
    "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcherStoppedEventArgs;"
    "{dd40f84d-e7b9-43e3-9c04-0685d085fd8c})";
inline constexpr const char* kCustomPairing =
    "rc(Windows.Devices.Enumeration.DeviceInformationCustomPairing;{85138c02-4ee6-4914-8370-107a39144c0e})";
inline constexpr const char* kPairingRequestedArgs =
    "rc(Windows.Devices.Enumeration.DevicePairingRequestedEventArgs;{f717fc56-de6b-487f-8376-0180aca69963})";
inline constexpr const char* kCharacteristic =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristic;{59cb50c1-5934-4f68-a198-eb864fa44e6b})";
inline constexpr const char* kValueChangedArgs =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattValueChangedEventArgs;"
    "{d21bdb54-06e3-4ed8-a263-acfac8ba7313})";
inline constexpr const char* kLEDevice =
    "rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{b5ee2f7b-4ad8-4642-ac48-80a0b500e887})";
inline constexpr const char* kSession =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession;{d23b5143-e04e-4c24-999c-9c256f9856b1})";
inline constexpr const char* kPairingResult =
    "rc(Windows.Devices.Enumeration.DevicePairingResult;{072b02bf-dd95-4025-9b37-de51adba37b7})";
inline constexpr const char* kServicesResult =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceServicesResult;"
    "{171dd3ee-016d-419d-838a-576cf475a3d8})";
inline constexpr const char* kCharacteristicsResult =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristicsResult;"
    "{1194945c-b257-4f3e-9db7-f68bc9a9aef2})";
inline constexpr const char* kReadResult =
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattReadResult;{63a66f08-1aea-4c4c-a50f-97bae474b348})";
// An enumeration has no interface identifier; i4 says that its values are signed 32-bit integers.
inline constexpr const char* kCommunicationStatus =
    "enum(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCommunicationStatus;i4)";

}  // namespace velnor::winrt_sim::sig
