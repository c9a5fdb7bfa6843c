#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "bluetooth/gatt.h"
#include "velnor-core/error.h"

namespace velnor::bt {

class Device;

// "device is not present": the host Device no longer holds its BLE Device
// (it has been disconnected), so nothing is sent to the air.
extern const Error ErrDeviceNotPresent;

// One mapped characteristic of a driver. It reaches the air only while its
// host Device still holds its BLE Device; afterwards every write and read
// gives ErrDeviceNotPresent. Copies are cheap and share nothing mutable.
class Characteristic {
 public:
  Characteristic(bluetooth::DeviceCharacteristic handle, bool write_with_response, std::weak_ptr<Device> owner)
      : handle_(std::move(handle)), writeWithResponse_(write_with_response), owner_(std::move(owner)) {}

  bool IsWriteWithResponse() const { return writeWithResponse_; }
  const bluetooth::DeviceCharacteristic& Handle() const { return handle_; }

  // With response when so configured, else without; the count is dropped.
  Error Write(std::span<const uint8_t> bytes) const;
  Error Read(std::span<uint8_t> buffer) const;

 private:
  bool Present() const;

  bluetooth::DeviceCharacteristic handle_;
  bool writeWithResponse_;
  std::weak_ptr<Device> owner_;
};

// Whether a write or discovery error means the connection is lost: a failed
// wait for an asynchronous operation or a write the device could not be
// reached for (told by the errors' identities), or an error of the platform
// whose text speaks of the connection ("connect").
bool IsLostConnection(const Error& err);

}  // namespace velnor::bt
