#include "velnor-native-bt/host_device.h"

#include "velnor-core/sprintf.h"

namespace velnor::bt {

Device::Device(Logger& logger, std::string device_name, std::string ble_name, std::string address,
               bluetooth::Address ble_address, DisconnectHandler handler)
    : DeviceName(std::move(device_name)),
      BLEName(std::move(ble_name)),
      Address(std::move(address)),
      BLEAddress(ble_address),
      logger_(logger),
      handler_(std::move(handler)) {}

Device::~Device() { CloseDriver(); }

std::shared_ptr<bluetooth::Device> Device::BLEDevice() const {
  std::lock_guard lock(mu_);
  return ble_device_;
}

void Device::AttachBLEDevice(std::shared_ptr<bluetooth::Device> device) {
  std::lock_guard lock(mu_);
  ble_device_ = std::move(device);
}

std::shared_ptr<bluetooth::Device> Device::TakeBLEDevice() {
  std::lock_guard lock(mu_);
  return std::move(ble_device_);
}

bool Device::ClaimDisconnection() {
  std::lock_guard lock(mu_);
  return !std::exchange(disconnect_claimed_, true);
}

bool Device::UpdateSpeed(int64_t speed) {
  logger_.LogString(Sprintf("[DeviceInfo] Updating Speed: %s (%s) => %lld", Address.c_str(), BLEName.c_str(),
                            static_cast<long long>(speed)));
  return driver_ && driver_->UpdateSpeed(speed);
}

void Device::Disconnect() {
  logger_.LogString(Sprintf("[DeviceInfo] Disconnecting: %s (%s)", Address.c_str(), BLEName.c_str()));
  if (!handler_) return;
  std::shared_ptr<bluetooth::Device> ble = TakeBLEDevice();
  if (!ble) return;
  (void)ble->Disconnect();  // its error is of no use: the handler runs in any case
  handler_(shared_from_this());
}

void Device::CloseDriver() {
  {
    std::lock_guard lock(mu_);
    if (!driver_ || std::exchange(driver_closed_, true)) return;
  }
  driver_->Close();
}

}  // namespace velnor::bt
