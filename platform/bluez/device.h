#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "bluetooth/runtime/device.h"
#include "platform/bluez/bus.h"

namespace velnor::bluez {

namespace rt = bluetooth::runtime;

// A device object of bluetoothd, as the runtime's device identifier.
class DeviceId final : public rt::IBluetoothDeviceId {
 public:
  explicit DeviceId(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  const std::string path_;
};

// Finds the device object that bluetoothd keeps for an address (one it has
// seen advertise, or has paired); none when it knows no such device.
class LEDeviceStatics final : public rt::IBluetoothLEDeviceStatics {
 public:
  LEDeviceStatics(std::shared_ptr<Bus> bus, std::string adapter) : bus_(std::move(bus)), adapter_(std::move(adapter)) {}
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothLEDevice>>>> FromBluetoothAddressAsync(
      uint64_t address) override;

 private:
  const std::shared_ptr<Bus> bus_;
  const std::string adapter_;
};

class LEDevice final : public rt::IBluetoothLEDevice {
 public:
  LEDevice(std::shared_ptr<Bus> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}
  Result<rt::Ref<rt::IBluetoothDeviceId>> get_BluetoothDeviceId() override;
  Result<rt::Ref<rt::IDeviceInformation>> get_DeviceInformation() override;
  // The services bluetoothd resolved once connected. bluetoothd keeps the
  // GATT database itself, so both cache modes read it from there.
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>>> GetGattServicesWithCacheModeAsync(
      rt::BluetoothCacheMode mode) override;
  Error Close() override;

 private:
  bool Closed();
  const std::shared_ptr<Bus> bus_;
  const std::string path_;
  std::mutex mu_;
  bool closed_ = false;
};

class GattSessionStatics final : public rt::IGattSessionStatics {
 public:
  explicit GattSessionStatics(std::shared_ptr<Bus> bus) : bus_(std::move(bus)) {}
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattSession>>>> FromDeviceIdAsync(
      const rt::Ref<rt::IBluetoothDeviceId>& id) override;

 private:
  const std::shared_ptr<Bus> bus_;
};

// Maintaining the connection is bluetoothd's Connect; closing a session that
// maintained it disconnects.
class GattSession final : public rt::IGattSession {
 public:
  GattSession(std::shared_ptr<Bus> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}
  Error put_MaintainConnection(bool value) override;
  Result<uint16_t> get_MaxPduSize() override;
  Error Close() override;

 private:
  Error Disconnect();
  const std::shared_ptr<Bus> bus_;
  const std::string path_;
  std::mutex mu_;
  bool maintained_ = false;
  bool closed_ = false;
};

}  // namespace velnor::bluez
