#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bluetooth/address.h"
#include "bluetooth/device.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/driver_instance.h"

namespace velnor::bt {

// The host's record of one supported device it connects to (not the BLE
// central's Device): its names and address, the central's connected Device
// once the connection has succeeded, and the driver that plays its speeds.
//
// Always owned by a shared_ptr. The names, the handler and the driver are set
// before the record is shared and only read afterwards; the BLE Device has a
// lock of its own (taken inside the registry's lock where both are held), so
// it is taken out, and disconnected, at most once.
class Device : public std::enable_shared_from_this<Device> {
 public:
  // Reports a disconnection; called with the record, so the handler need not
  // hold the record itself.
  using DisconnectHandler = std::function<void(const std::shared_ptr<Device>&)>;

  Device(Logger& logger, std::string device_name, std::string ble_name, std::string address,
         bluetooth::Address ble_address, DisconnectHandler handler);
  // A record dropped without a disconnection still has its driver closed, so
  // nothing goes on retrying for it.
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string DeviceName;         // the display name
  const std::string BLEName;            // the advertised or cached local name
  const std::string Address;            // the upper-case address text
  const bluetooth::Address BLEAddress;  // to connect with

  // The driver, set once by NewGenericDevice before the record is shared.
  const std::shared_ptr<DriverInstance>& Driver() const { return driver_; }
  void SetDriver(std::shared_ptr<DriverInstance> driver) { driver_ = std::move(driver); }
  bool HasDisconnectHandler() const { return static_cast<bool>(handler_); }

  // The connected BLE Device, or null before the connection has succeeded and
  // once it has been taken out.
  std::shared_ptr<bluetooth::Device> BLEDevice() const;
  void AttachBLEDevice(std::shared_ptr<bluetooth::Device> device);
  // Takes the BLE Device out of the record: only one caller ever gets it.
  std::shared_ptr<bluetooth::Device> TakeBLEDevice();

  // Claims the handling of this record's disconnection: true for the first
  // caller only, so that a device is reported disconnected once however many
  // paths (failed writes, the disconnect timer, the adapter) find it gone.
  bool ClaimDisconnection();

  // Logs the update and passes the speed to the driver; false without one.
  bool UpdateSpeed(int64_t speed);
  // Takes the BLE Device out, disconnects it and calls the handler. Without a
  // handler, or when the BLE Device is already out, it only logs its line.
  void Disconnect();
  // Closes the driver (once; later calls do nothing).
  void CloseDriver();

 private:
  Logger& logger_;
  const DisconnectHandler handler_;
  std::shared_ptr<DriverInstance> driver_;
  mutable std::mutex mu_;  // guards ble_device_, disconnect_claimed_, driver_closed_
  std::shared_ptr<bluetooth::Device> ble_device_;
  bool disconnect_claimed_ = false;
  bool driver_closed_ = false;
};

}  // namespace velnor::bt
