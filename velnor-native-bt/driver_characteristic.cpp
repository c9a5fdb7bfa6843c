/*
 * Writes and reads first check that the host Device still exists and still holds its BLE Device,
 * and only then reach the GATT handle, keeping its error and dropping the count.
 */
#include "velnor-native-bt/driver_characteristic.h"

#include "bluetooth/errors.h"
#include "velnor-native-bt/host_device.h"

namespace velnor::bt {

const Error ErrDeviceNotPresent = Error::New("device is not present");

bool Characteristic::Present() const {
  auto owner = owner_.lock();
  return owner && owner->BLEDevice();
}

Error Characteristic::Write(std::span<const uint8_t> bytes) const {
  if (!Present()) return ErrDeviceNotPresent;
  return (writeWithResponse_ ? handle_.Write(bytes) : handle_.WriteWithoutResponse(bytes)).second;
}

Error Characteristic::Read(std::span<uint8_t> buffer) const {
  if (!Present()) return ErrDeviceNotPresent;
  return handle_.Read(buffer).second;
}

bool IsLostConnection(const Error& err) {
  // An empty Error means success, so it is never taken as a lost connection.
  if (!err) return false;
  return err.Is(bluetooth::ErrAsyncOperationFailed) || err.Is(bluetooth::ErrWriteUnreachable) ||
         err.Text().find("connect") != std::string::npos;
}

}  // namespace velnor::bt
